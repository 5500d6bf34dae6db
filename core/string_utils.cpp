#include <kovra/core/string_utils.h>

#include <cctype>
#include <cstdlib>

#include "ascii_case.h"
#include "environment_references.h"

namespace kovra::core {

std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

namespace {

char lowerByte(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
char upperByte(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isTitleSeparator(char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '_': case '-':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string toLower(const std::string& text) {
    std::string result = text;
    for (auto& c : result) c = lowerByte(c);
    return result;
}

std::string toUpper(const std::string& text) {
    std::string result = text;
    for (auto& c : result) c = upperByte(c);
    return result;
}

std::string toTitle(const std::string& text) {
    std::string result = text;
    bool word_start = true;
    for (auto& c : result) {
        if (isTitleSeparator(c)) {
            word_start = true;
        } else if (word_start) {
            c = upperByte(c);
            word_start = false;
        } else {
            c = lowerByte(c);
        }
    }
    return result;
}

bool globMatch(const std::string& pattern, const std::string& text) {
    // Compared byte by byte, ASCII letters in lower case, without lowered
    // copies and folding only bytes that differ: schema filters are matched
    // against every uid on every call. Other bytes compare as they are, in
    // any locale.
    const auto same = [](char a, char b) { return a == b || detail::asciiLower(a) == detail::asciiLower(b); };
    std::size_t i = 0, t = 0;
    std::size_t star = std::string::npos, star_text = 0;
    while (t < text.size()) {
        if (i < pattern.size() && (same(pattern[i], text[t]) || pattern[i] == '?')) {
            ++i;
            ++t;
        } else if (i < pattern.size() && pattern[i] == '*') {
            star = i++;
            star_text = t;
        } else if (star == std::string::npos) {
            return false;
        } else {
            t = ++star_text;
            i = star + 1;
        }
    }
    while (i < pattern.size() && pattern[i] == '*') ++i;
    return i == pattern.size();
}

namespace {

// Enough for any sensible chain of references; a self-referencing variable
// stops here with the text reached so far.
constexpr int kMaxExpansionPasses = 100;

}  // namespace

std::string expandEnvironmentVariables(const std::string& text) {
    return detail::expandEnvironmentReferences(text, nullptr);
}

std::string detail::expandEnvironmentReferences(const std::string& text, std::optional<std::string>* first_unset) {
    // Finds the leftmost reference exactly as the pattern \$\{([^}]+)\} would,
    // by a linear scan, so that no text length can exhaust the stack.
    std::string result = text;
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        std::size_t start = result.find("${");
        std::size_t close = std::string::npos;
        while (start != std::string::npos) {
            close = result.find('}', start + 2);
            if (close == std::string::npos) return result;  // no '}' anywhere later
            if (close > start + 2) break;                  // one or more name characters
            start = result.find("${", start + 1);
        }
        if (start == std::string::npos) return result;
        const std::string name = result.substr(start + 2, close - start - 2);
        const char* value = std::getenv(name.c_str());
        if (!value && first_unset && !*first_unset) *first_unset = name;
        result = result.substr(0, start) + (value ? value : "") + result.substr(close + 1);
    }
    return result;
}

std::string formatWithVars(const std::string& text, const std::map<std::string, std::string>& vars) {
    std::string result = text;
    for (const auto& [key, value] : vars) {
        const std::string needle = "{" + key + "}";
        std::size_t pos = result.find(needle);
        while (pos != std::string::npos) {
            result.replace(pos, needle.size(), value);
            pos = result.find(needle, pos + value.size());
        }
    }
    return result;
}

}  // namespace kovra::core
