#include <kovra/functors/case_split.h>

#include <algorithm>
#include <cctype>

#include <kovra/core/string_utils.h>

namespace kovra::functors {
namespace {

bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool isLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::vector<std::string> SplitCamelCaseFunctor::splitStringToParts(const std::string& text) const {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    parts.reserve(4);  // most names have a few words
    std::string current(1, text.front());
    for (std::size_t p = 1; p < text.size(); ++p) {
        const char before = text[p - 1];
        const char c = text[p];
        const bool word_start =
            (isLower(before) && isUpper(c)) ||
            (isUpper(before) && isUpper(c) && p + 1 < text.size() && isLower(text[p + 1]));
        if (word_start) {
            parts.push_back(std::move(current));
            current.clear();
        }
        current += c;
    }
    parts.push_back(std::move(current));
    if (std::none_of(text.begin(), text.end(), isAlpha)) parts.clear();
    return parts;
}

std::string SplitCamelCaseFunctor::combinePartsToString(const std::vector<std::string>& parts) const {
    if (parts.empty()) return {};
    std::string text = core::toLower(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(parts[i].front())));
        text.append(parts[i], 1, std::string::npos);
    }
    return text;
}

std::vector<std::string> SplitSnakeCaseFunctor::splitStringToParts(const std::string& text) const {
    return core::splitString(text, '_');
}

std::string SplitSnakeCaseFunctor::combinePartsToString(const std::vector<std::string>& parts) const {
    return core::joinStrings(parts, "_");
}

}  // namespace kovra::functors
