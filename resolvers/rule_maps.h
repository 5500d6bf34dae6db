#pragma once

#include <any>

#include <kovra/core/types.h>

namespace kovra::resolvers {

// The "targets" map of a parse rule, or null when the rule has none (another
// value type counts as none).
inline const AnyMap* ruleTargets(const AnyMap& rule) {
    auto entry = rule.find("targets");
    return entry == rule.end() ? nullptr : std::any_cast<AnyMap>(&entry->second);
}

}  // namespace kovra::resolvers
