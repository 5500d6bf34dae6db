#pragma once

// The parameters a catch-all partition ("$K=$V") writes from the context's
// "options" map: every entry that no other partition reads, as key=value with
// key and value escaped (escapeQueryText). A nested map gives its entries
// under dotted keys, so that options {filter: {name: "hero"}} is written
// filter.name=hero, which the catch-all's "options.{group[1]}" reads back
// into the same place. An entry is left out when its dotted key, or that of a
// map above it, is reserved, and when its value has no text (a list, say).

#include <set>
#include <string>
#include <vector>

#include <kovra/core/types.h>

namespace kovra::resolvers {

// Appends the parameters to `parts`, in key order, depth first; `non_finite`
// is set when a number that is not finite went into one (isNonFiniteNumber).
void appendOptionParameters(const AnyMap& options, const std::set<std::string>& reserved,
                            std::vector<std::string>& parts, bool& non_finite);

}  // namespace kovra::resolvers
