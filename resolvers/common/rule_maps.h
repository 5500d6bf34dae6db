#pragma once

#include <any>
#include <string>

#include <kovra/core/types.h>

namespace kovra::resolvers {

// The "targets" map of a parse rule, or null when the rule has none (another
// value type counts as none).
inline const AnyMap* ruleTargets(const AnyMap& rule) {
    static const std::string& kTargets = *new std::string("targets");  // never destroyed, for calls during exit
    auto entry = rule.find(kTargets);
    return entry == rule.end() ? nullptr : std::any_cast<AnyMap>(&entry->second);
}

// The "expressions" entry of a rule, or the rule's end.
inline AnyMap::const_iterator ruleExpressions(const AnyMap& rule) {
    static const std::string& kExpressions = *new std::string("expressions");  // never destroyed, as above
    return rule.find(kExpressions);
}

}  // namespace kovra::resolvers
