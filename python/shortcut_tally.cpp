// How many calls each shortcut of call_shortcut.h took the short way. A
// shortcut that the binding library no longer lets in, or that sends every
// call the long way, answers as the dispatcher does, only slower: the tests
// read these through kovra._shortcut_calls to see that it is still in use.

#include <map>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "call_shortcut.h"

namespace kovra::python {

namespace {

// Entries are made as the shortcuts are installed and never removed, so the
// references the shortcuts keep stay valid.
std::map<std::string, ShortcutTally>& tallies() {
    static std::map<std::string, ShortcutTally> made;
    return made;
}

}  // namespace

ShortcutTally& shortcutTally(const std::string& name) { return tallies().try_emplace(name, 0).first->second; }

void bindShortcutTallies(py::module_& m) {
    m.def(
        "_shortcut_calls",
        [] {
            py::dict counts;
            for (const auto& [name, tally] : tallies())
                counts[py::str(name)] = py::int_(tally.load(std::memory_order_relaxed));
            return counts;
        },
        "Internal, for tests: the calls each call shortcut answered itself, by bound function.");
}

}  // namespace kovra::python
