#include <kovra/core/nested_dict.h>

#include <stdexcept>

#include <kovra/core/string_utils.h>

namespace kovra::core {
namespace {

// Walks to the map that holds the last component, turning missing entries and
// entries that are not maps into empty maps on the way.
AnyMap& containerFor(AnyMap& data, const std::vector<std::string>& keys) {
    AnyMap* current = &data;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        std::any& entry = (*current)[keys[i]];
        if (entry.type() != typeid(AnyMap)) entry = AnyMap{};
        current = std::any_cast<AnyMap>(&entry);
    }
    return *current;
}

}  // namespace

std::any getNestedValue(const AnyMap& data, const std::string& path) {
    const auto keys = splitString(path, '.');
    if (keys.empty()) return {};
    const AnyMap* current = &data;
    for (std::size_t i = 0;; ++i) {
        auto it = current->find(keys[i]);
        if (it == current->end()) throw std::out_of_range("Key not found: " + path);
        if (i + 1 == keys.size()) return it->second;
        current = std::any_cast<AnyMap>(&it->second);
        if (!current) throw std::out_of_range("Key path is not nested: " + path);
    }
}

std::any getNestedValue(const AnyMap& data, const std::string& path, const std::any& default_value) {
    try {
        return getNestedValue(data, path);
    } catch (const std::out_of_range&) {
        return default_value;
    }
}

namespace {

// The slot of the last component of a dotted path, the components cut as
// splitString cuts them (no piece after a trailing '.'), with the containers
// of containerFor on the way; null for a path that names no entry. Walks the
// path in place: setting a value is the resolver's most frequent step.
std::any* slotFor(AnyMap& data, const std::string& path) {
    AnyMap* current = &data;
    std::string key;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t dot = path.find('.', start);
        const bool last = dot == std::string::npos || dot + 1 == path.size();
        key.assign(path, start, (dot == std::string::npos ? path.size() : dot) - start);
        std::any& entry = (*current)[key];
        if (last) return &entry;
        current = std::any_cast<AnyMap>(&entry);
        if (!current) current = &entry.emplace<AnyMap>();
        start = dot + 1;
    }
    return nullptr;
}

}  // namespace

void setNestedValue(AnyMap& data, const std::string& path, const std::any& value) {
    if (std::any* slot = slotFor(data, path)) *slot = value;
}

void moveNestedValue(AnyMap& data, const std::string& path, std::any&& value) {
    if (std::any* slot = slotFor(data, path)) *slot = std::move(value);
}

void appendNestedValue(AnyMap& data, const std::string& path, const std::any& value, bool) {
    const auto keys = splitString(path, '.');
    if (keys.empty()) return;  // names no entry
    AnyMap& container = containerFor(data, keys);
    auto it = container.find(keys.back());
    if (it == container.end()) {
        container.emplace(keys.back(), std::vector<std::any>{value});
    } else if (auto* list = std::any_cast<std::vector<std::any>>(&it->second)) {
        list->push_back(value);
    }
}

void deepMerge(AnyMap& target, const AnyMap& source) {
    for (const auto& [key, value] : source) {
        auto it = target.find(key);
        if (it != target.end()) {
            auto* target_map = std::any_cast<AnyMap>(&it->second);
            const auto* source_map = std::any_cast<AnyMap>(&value);
            if (target_map && source_map) {
                deepMerge(*target_map, *source_map);
                continue;
            }
            it->second = value;
        } else {
            target.emplace(key, value);
        }
    }
}

std::vector<std::string> ensureList(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return {*text};
    if (const auto* list = std::any_cast<std::vector<std::string>>(&value)) return *list;
    return {};
}

void flattenNestedTexts(const AnyMap& data, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const auto& [key, value] : data) {
        const std::string full_key = prefix.empty() ? key : prefix + "." + key;
        if (const auto* text = std::any_cast<std::string>(&value)) {
            out[full_key] = *text;
        } else if (const auto* nested = std::any_cast<AnyMap>(&value)) {
            flattenNestedTexts(*nested, full_key, out);
        } else if (const auto* number = std::any_cast<int>(&value)) {
            out[full_key] = std::to_string(*number);
        }
    }
}

}  // namespace kovra::core
