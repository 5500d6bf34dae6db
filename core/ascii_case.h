#pragma once

// ASCII case folding, the same in any locale: what globMatch, the loader's
// uid index and caseless literal patterns compare, so that they agree.

#include <string>

namespace kovra::core::detail {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case.
inline std::string asciiFolded(std::string text) {
    for (char& c : text) c = asciiLower(c);
    return text;
}

}  // namespace kovra::core::detail
