#include "context_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include <kovra/core/records.h>

#include "compiled_schema.h"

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
    std::string text;
    if (!appendContextValue(text, value, spec, non_finite)) return std::nullopt;
    return text;
}

bool appendContextValue(std::string& out, const std::any* value, std::string_view spec, bool* non_finite) {
    if (!value) return false;
    // The commonest types first (a value holds one type: the order decides nothing).
    if (const auto* text = std::any_cast<std::string>(value)) {
        out += *text;
        return true;
    }
    if (const auto* number = std::any_cast<int>(value)) {
        char digits[16];
        const std::size_t length =
            static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *number).ptr - digits);
        if (spec.size() >= 2 && spec.back() == 'd') {
            // Read as stoi reads it; no number (or one out of range) throws.
            const int width = std::min(std::stoi(std::string(spec.substr(0, spec.size() - 1))),
                                       kMaxPaddingWidth);
            // The fill goes before a sign, as a right-aligned stream field puts it.
            if (width > static_cast<int>(length)) out.append(static_cast<std::size_t>(width) - length, '0');
        }
        out.append(digits, length);
        return true;
    }
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) {
        out += placeholder->value();
        return true;
    }
    if (const auto* real = std::any_cast<double>(value)) {
        if (non_finite && !std::isfinite(*real)) *non_finite = true;
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream << *real;
        out += stream.str();
        return true;
    }
    if (const auto* flag = std::any_cast<bool>(value)) {
        out += *flag ? "true" : "false";
        return true;
    }
    return false;
}

namespace {

// The "option" entry of a view, as a dotted look-up reads its first part:
// `rest` tells whether the key goes on below it.
bool namesOption(std::string_view key_path, bool& rest) {
    const std::size_t dot = key_path.find('.');
    if (key_path.substr(0, dot) != "option") return false;
    // As splitString reads the path: a trailing '.' adds no empty last part.
    rest = dot != std::string_view::npos && dot + 1 != key_path.size();
    return true;
}

}  // namespace

const std::any* ContextView::find(std::string_view key_path) const {
    bool rest = false;
    // The option is a text: nothing lies below it.
    if (option_ && namesOption(key_path, rest)) return rest ? nullptr : option_;
    return findContextValue(*map_, key_path);
}

const std::any* ContextView::find(const CompiledKey& key) const {
    if (option_ && !key.empty && key.parts.front() == "option") return key.parts.size() == 1 ? option_ : nullptr;
    return findContextValue(*map_, key);
}

bool ContextView::holdsPlaceholder() const {
    if (!option_) return resolvers::holdsPlaceholder(*map_);
    // The option is a text; the entry it stands for is not read.
    return std::any_of(map_->begin(), map_->end(), [](const auto& entry) {
        return entry.first != "option" && holdsPlaceholderValue(entry.second);
    });
}

AnyMap ContextView::copy() const {
    AnyMap map = *map_;
    if (option_) map["option"] = *option_;
    return map;
}

}  // namespace kovra::resolvers
