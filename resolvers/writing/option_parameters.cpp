#include "option_parameters.h"

#include "../common/context_values.h"
#include "../common/query_escaping.h"

namespace kovra::resolvers {

void appendOptionParameters(const AnyMap& options, const std::set<std::string>& reserved,
                            std::vector<std::string>& parts, bool& non_finite) {
    // The maps open on the way down, on a list of their own: a map nested
    // deep costs no stack.
    struct Level {
        AnyMap::const_iterator next;
        AnyMap::const_iterator end;
        std::size_t key_size;  // of the dotted key of the map
        bool nested;
    };
    std::vector<Level> open{{options.begin(), options.end(), 0, false}};
    std::string key;
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.end) {
            open.pop_back();
            continue;
        }
        const auto& [name, value] = *level.next++;
        key.resize(level.key_size);
        if (level.nested) key += '.';
        key += name;
        if (reserved.count(key)) continue;
        if (const auto* map = std::any_cast<AnyMap>(&value)) {
            open.push_back({map->begin(), map->end(), key.size(), true});
            continue;
        }
        if (auto text = contextValueToString(&value, "")) {
            parts.push_back(escapeQueryText(key) + "=" + escapeQueryText(*text));
            non_finite = non_finite || isNonFiniteNumber(&value);
        }
    }
}

}  // namespace kovra::resolvers
