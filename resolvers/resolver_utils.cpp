/*
 * Converts values found for a segment's targets to the type each target names: "int", "float" and
 * "bool" convert, and any other type name keeps the value as it came. Text goes through one shared
 * reader, while non-text values must already hold the matching type. A failed conversion returns
 * false with a message naming the target and where it was read. The same file also lists a
 * segment's key paths, flattening nested placeholder maps into dotted keys.
 */
#include <kovra/resolvers/resolver_utils.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include <kovra/core/string_utils.h>

#include "common/target_conversion.h"

namespace kovra::resolvers {
namespace {

using core::Conversion;

// Builds the failure result, for example failed("int", "port", "year") gives "Target 'port' value
// not int in year".
Conversion failed(const char* kind, const std::string& target_name, const std::string& where) {
    return {false, std::any(), "Target '" + target_name + "' value not " + kind + " in " + where};
}

enum class TargetKind { Int, Float, Bool, Kept };

TargetKind kindOf(const std::string& type) {
    // Most targets are texts: the three names that convert are told apart by length first.
    switch (type.size()) {
    case 3: return type == "int" ? TargetKind::Int : TargetKind::Kept;
    case 4: return type == "bool" ? TargetKind::Bool : TargetKind::Kept;
    case 5: return type == "float" ? TargetKind::Float : TargetKind::Kept;
    default: return TargetKind::Kept;
    }
}

// A text read as a type that converts.
Conversion fromText(TargetKind kind, const std::string& text, const std::string& target_name,
                    const std::string& where) {
    switch (kind) {
    case TargetKind::Int:
        // Most texts are a few decimal digits, read here as stoi reads them.
        if (!text.empty() && text.size() <= 9 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // Up to nine digits cannot pass INT_MAX, so "042" becomes 42 without the cost of
            // std::stoi's exceptions.
            int number = 0;
            for (const char c : text) number = number * 10 + (c - '0');
            return {true, number, ""};
        }
        // Everything else goes to std::stoi, which also takes a sign, skips leading spaces and
        // reads only the leading number, so "12ab" gives 12.
        try {
            return {true, std::stoi(text), ""};
        } catch (const std::logic_error&) {  // no number, or out of range
        }
        return failed("int", target_name, where);
    case TargetKind::Float:
        try {
            return {true, std::stod(text), ""};
        } catch (const std::logic_error&) {
        }
        return failed("float", target_name, where);
    // Bool: case is ignored, so "Yes" and "ON" are true, and any other text is false, still
    // counted as converted.
    default: {
        const std::string word = core::toLower(text);
        return {true, word == "1" || word == "true" || word == "yes" || word == "on", ""};
    }
    }
}

}  // namespace

bool keepsTargetText(const std::string& type) { return kindOf(type) == TargetKind::Kept; }

Conversion convertTargetAny(std::any&& value, const std::string& type, const std::string& target_name,
                            const std::string& where) {
    const TargetKind kind = kindOf(type);
    // Kept types pass the value on unchanged, whatever it holds.
    if (kind == TargetKind::Kept) return {true, std::move(value), ""};
    if (const auto* text = std::any_cast<std::string>(&value)) return fromText(kind, *text, target_name, where);
    // Non-text values are not widened: an int given for a "float" target fails, because only a
    // double is accepted.
    switch (kind) {
    case TargetKind::Int:
        if (const auto* number = std::any_cast<int>(&value)) return {true, *number, ""};
        return failed("int", target_name, where);
    case TargetKind::Float:
        if (const auto* number = std::any_cast<double>(&value)) return {true, *number, ""};
        return failed("float", target_name, where);
    default:
        if (const auto* flag = std::any_cast<bool>(&value)) return {true, *flag, ""};
        // A bool target given neither text nor bool still succeeds, as false.
        return {true, false, ""};
    }
}

Conversion convertTargetText(std::string&& text, const std::string& type, const std::string& target_name,
                             const std::string& where) {
    const TargetKind kind = kindOf(type);
    if (kind == TargetKind::Kept) return {true, std::any(std::move(text)), ""};
    return fromText(kind, text, target_name, where);
}

}  // namespace kovra::resolvers

namespace kovra::core {

Conversion convertTargetValue(const std::any& value, const std::string& type,
                              const std::string& target_name, const std::string& where) {
    // Copies the value, because convertTargetAny consumes what it is given.
    return resolvers::convertTargetAny(std::any(value), type, target_name, where);
}

// Leaf keys as dotted paths, in the map's order: {"a": {"b": 1}, "c": 2} gives "a.b" and "c", and
// an empty nested map gives no key.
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

// Distinct non-empty paths, first seen wins, in this order: format update keys, targets,
// placeholder leaves, then the segment's name.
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
