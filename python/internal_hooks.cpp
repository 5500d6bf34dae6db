// Hooks of the module's own tests, named with a leading underscore: what the
// core has compiled, and the lock of tree edits held while a test looks at
// what waits for it.

#include <mutex>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "../resolvers/python_hooks.h"

namespace kovra::python {

void bindInternalHooks(py::module_& m) {
    m.def(
        "_compile_counts",
        [] {
            py::dict counts;
            counts["snapshots"] = py::int_(resolvers::snapshotCompileCount());
            counts["segments"] = py::int_(resolvers::segmentCompileCount());
            return counts;
        },
        "Internal, for tests: the schema snapshots and segments compiled so far in this process.");
    m.def(
        "_while_tree_edits_wait",
        [](const py::function& callback) {
            std::unique_lock<std::mutex> lock(core::treeEditMutex(), std::defer_lock);
            {
                py::gil_scoped_release waiting;
                lock.lock();
            }
            return callback();
        },
        py::arg("callback"),
        "Internal, for tests: calls callback() while holding the lock that setters of a schema's tree wait for; "
        "the callback must not edit a tree itself.");
}

}  // namespace kovra::python
