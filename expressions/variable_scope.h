#pragma once

// The variables of one graph evaluation: the texts and integers of the
// schema's global variables, the caller's variables and the caller's context,
// named by dotted key paths, each source overwriting the previous one (as if
// all three were flattened into one table, nested maps giving dotted names).
// Nothing is flattened up front: a name is looked up when a reference in an
// input text asks for it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <kovra/core/types.h>

namespace kovra::core::detail {

class VariableScope {
public:
    VariableScope(const AnyMap& globals, const AnyMap& variables, const AnyMap& context)
        : sources_{&context, &variables, &globals} {}

    // The text of the named variable (an integer in decimal, written into
    // scratch), or nothing when the flattened table would not hold the name.
    std::optional<std::string_view> find(std::string_view name, std::string& scratch) const;

    // The whole flattened table, for texts with too many references to fill
    // them one by one.
    std::map<std::string, std::string> flatten() const;

private:
    const AnyMap* sources_[3];  // the later a source, the earlier it is asked
};

}  // namespace kovra::core::detail
