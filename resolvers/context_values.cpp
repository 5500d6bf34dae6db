#include "context_values.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include <kovra/core/records.h>

namespace kovra::resolvers {

const std::any* findContextValue(const AnyMap& context, std::string_view key_path) {
    static const std::any kNoValue;
    if (key_path.empty()) return &kNoValue;
    const AnyMap* current = &context;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key_path.find('.', start);
        // As splitString reads the path: a trailing '.' adds no empty last part.
        const bool last = dot == std::string_view::npos || dot + 1 == key_path.size();
        const auto found = current->find(std::string(key_path.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (found == current->end()) return nullptr;
        if (last) return &found->second;
        current = std::any_cast<AnyMap>(&found->second);
        if (!current) return nullptr;
        start = dot + 1;
    }
}

namespace {

bool holdsPlaceholderValue(const std::any& value) {
    // Texts and maps, which most values are, are told apart first: asking
    // for a type the value does not hold compares type names.
    if (std::any_cast<std::string>(&value)) return false;
    if (const auto* map = std::any_cast<AnyMap>(&value)) return holdsPlaceholder(*map);
    if (std::any_cast<int>(&value)) return false;
    if (std::any_cast<PlaceholderValue>(&value)) return true;
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value))
        return std::any_of(list->begin(), list->end(), holdsPlaceholderValue);
    return false;
}

}  // namespace

bool holdsPlaceholder(const AnyMap& map) {
    return std::any_of(map.begin(), map.end(),
                       [](const auto& entry) { return holdsPlaceholderValue(entry.second); });
}

bool isNonFiniteNumber(const std::any* value) {
    const auto* real = value ? std::any_cast<double>(value) : nullptr;
    return real && !std::isfinite(*real);
}

std::optional<std::string> contextValueToString(const std::any* value, std::string_view spec,
                                                bool* non_finite) {
    if (!value) return std::nullopt;
    // The commonest types first (a value holds one type: the order decides nothing).
    if (const auto* text = std::any_cast<std::string>(value)) return *text;
    if (const auto* number = std::any_cast<int>(value)) {
        std::string digits = std::to_string(*number);
        if (spec.size() >= 2 && spec.back() == 'd') {
            // Read as stoi reads it; no number (or one out of range) throws.
            const int width = std::min(std::stoi(std::string(spec.substr(0, spec.size() - 1))),
                                       kMaxPaddingWidth);
            // The fill goes before a sign, as a right-aligned stream field puts it.
            if (width > static_cast<int>(digits.size()))
                digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        }
        return digits;
    }
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) return placeholder->value();
    if (const auto* real = std::any_cast<double>(value)) {
        if (non_finite && !std::isfinite(*real)) *non_finite = true;
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << *real;
        return out.str();
    }
    if (const auto* flag = std::any_cast<bool>(value)) return std::string(*flag ? "true" : "false");
    return std::nullopt;
}

}  // namespace kovra::resolvers
