#include "variable_scope.h"

#include <kovra/core/nested_dict.h>

namespace kovra::core::detail {
namespace {

bool isVariableValue(const std::any& value) {
    return std::any_cast<std::string>(&value) || std::any_cast<int>(&value);
}

// The value the flattening of `map` would write last under the name whose
// part below the map is `rest`. Flattening visits keys in ascending order
// and writes a text or integer under prefix + "." + key (the key alone at the
// top, and below an empty top-level key, whose map flattens as the top does).
// The keys that can yield the name are `rest` itself and the prefixes of
// `rest` that end before one of its dots and hold a map; a longer one sorts
// later, so the longest that yields a value wins.
const std::any* lastWritten(const AnyMap& map, std::string_view rest, bool top) {
    std::string key(rest);
    if (auto it = map.find(key); it != map.end() && isVariableValue(it->second)) return &it->second;
    for (std::size_t dot = rest.rfind('.'); dot != std::string_view::npos;
         dot = dot == 0 ? std::string_view::npos : rest.rfind('.', dot - 1)) {
        if (top && dot == 0) break;  // the empty key at the top: below
        key.assign(rest.data(), dot);
        auto it = map.find(key);
        if (it == map.end()) continue;
        if (const auto* nested = std::any_cast<AnyMap>(&it->second))
            if (const std::any* found = lastWritten(*nested, rest.substr(dot + 1), false)) return found;
    }
    if (top) {
        if (auto it = map.find(std::string()); it != map.end())
            if (const auto* nested = std::any_cast<AnyMap>(&it->second))
                return lastWritten(*nested, rest, true);
    }
    return nullptr;
}

}  // namespace

std::optional<std::string_view> VariableScope::find(std::string_view name, std::string& scratch) const {
    for (const AnyMap* source : sources_) {
        const std::any* value = lastWritten(*source, name, true);
        if (!value) continue;
        if (const auto* text = std::any_cast<std::string>(value)) return std::string_view(*text);
        scratch = std::to_string(*std::any_cast<int>(value));
        return std::string_view(scratch);
    }
    return std::nullopt;
}

std::map<std::string, std::string> VariableScope::flatten() const {
    std::map<std::string, std::string> table;
    for (auto source = std::rbegin(sources_); source != std::rend(sources_); ++source)
        flattenNestedTexts(**source, "", table);
    return table;
}

}  // namespace kovra::core::detail
