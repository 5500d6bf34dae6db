#pragma once

// Internal to the loader: the parse of a built tree's functor-calling rules.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// Stores under "parsed" the expression graph of every rule whose expressions
// call a functor ('$'), through default children and switch cases; segments
// inside partitions are not visited. A rule that fails to parse keeps no graph.
void preParseRules(const std::vector<std::shared_ptr<KovraSegment>>& segments, Registry& registry,
                   const std::map<std::string, std::string>& aliases);

}  // namespace kovra::core
