#include <kovra/resolvers/resolver_utils.h>

#include <set>
#include <stdexcept>

#include <kovra/core/string_utils.h>

namespace kovra::core {
namespace {

std::tuple<bool, std::any, std::string> failed(const char* kind, const std::string& target_name,
                                               const std::string& where) {
    return {false, std::any(), "Target '" + target_name + "' value not " + kind + " in " + where};
}

}  // namespace

std::tuple<bool, std::any, std::string> convertTargetValue(const std::any& value,
                                                           const std::string& type,
                                                           const std::string& target_name,
                                                           const std::string& where) {
    if (type == "int") {
        if (const auto* number = std::any_cast<int>(&value)) return {true, *number, ""};
        if (const auto* text = std::any_cast<std::string>(&value)) {
            try {
                return {true, std::stoi(*text), ""};
            } catch (const std::logic_error&) {  // no number, or out of range
            }
        }
        return failed("int", target_name, where);
    }
    if (type == "float") {
        if (const auto* number = std::any_cast<double>(&value)) return {true, *number, ""};
        if (const auto* text = std::any_cast<std::string>(&value)) {
            try {
                return {true, std::stod(*text), ""};
            } catch (const std::logic_error&) {
            }
        }
        return failed("float", target_name, where);
    }
    if (type == "bool") {
        if (const auto* text = std::any_cast<std::string>(&value)) {
            const std::string word = toLower(*text);
            return {true, word == "1" || word == "true" || word == "yes" || word == "on", ""};
        }
        if (const auto* flag = std::any_cast<bool>(&value)) return {true, *flag, ""};
        return {true, false, ""};
    }
    return {true, value, ""};
}

std::vector<std::string> flattenPlaceholderKeys(const AnyMap& map, const std::string& prefix) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        std::string full = prefix.empty() ? key : prefix + "." + key;
        if (const auto* nested = std::any_cast<AnyMap>(&value)) {
            auto inner = flattenPlaceholderKeys(*nested, full);
            keys.insert(keys.end(), inner.begin(), inner.end());
        } else {
            keys.push_back(std::move(full));
        }
    }
    return keys;
}

std::vector<std::string> collectSegmentKeyPaths(const KovraSegment& segment) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    auto add = [&](const std::string& path) {
        if (!path.empty() && seen.insert(path).second) paths.push_back(path);
    };
    for (const auto& key : segment.format_update_keys) add(key);
    for (const auto& entry : segment.targets) add(entry.first);
    for (const auto& key : flattenPlaceholderKeys(segment.placeholders, "")) add(key);
    add(segment.name);
    return paths;
}

}  // namespace kovra::core
