#pragma once

// How the split functors (camel and snake case) cut a text into parts, glue
// parts back, share parts out over greedy outputs and find the context text
// an output must spell. The resolver runs the common split rules without the
// expression evaluator (resolvers/common/direct_calls.cpp) by these same rules, so
// that both answer alike.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include <kovra/core/types.h>

namespace kovra::functors::split_rules {

inline bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
inline bool isLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
inline bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Camel case: a part begins at a capital after a lower-case letter, and at the
// last capital of a run of capitals before a lower-case letter ("XMLParser" is
// XML, Parser); a text without letters has no parts. `add(begin, end)` takes
// the bounds of each part in text order.
template <class Add>
void camelCaseParts(const std::string& text, Add&& add) {
    if (std::none_of(text.begin(), text.end(), isAlpha)) return;
    std::size_t start = 0;
    for (std::size_t p = 1; p < text.size(); ++p) {
        const char before = text[p - 1];
        const char c = text[p];
        const bool word_start = (isLower(before) && isUpper(c)) ||
                                (isUpper(before) && isUpper(c) && p + 1 < text.size() && isLower(text[p + 1]));
        if (word_start) {
            add(start, p);
            start = p;
        }
    }
    add(start, text.size());
}

// Snake case: the parts between '_', as core::splitString cuts them (none
// after a trailing '_').
template <class Add>
void snakeCaseParts(const std::string& text, Add&& add) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('_', start);
        if (end == std::string::npos) {
            add(start, text.size());
            return;
        }
        add(start, end);
        start = end + 1;
    }
}

// Glues one more part to `text` in lower camel case: the first part lowered,
// each later one with its first letter raised.
inline void appendCamelPart(std::string& text, std::string_view part, bool first) {
    if (first) {
        for (const char c : part) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return;
    }
    if (part.empty()) return;
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(part.front())));
    text.append(part.data() + 1, part.size() - 1);
}

// Glues one more part to `text` in snake case, after a '_'.
inline void appendSnakePart(std::string& text, std::string_view part, bool first) {
    if (!first) text += '_';
    text.append(part.data(), part.size());
}

// How many of the `remaining` free parts a greedy output takes, with `later`
// outputs after it that take free parts, `later_greedy` of them greedy: all
// but one for each later output; when it is optional, an even share with the
// later greedy ones of what the others leave. At least one.
inline std::size_t greedyShare(bool optional, std::size_t remaining, std::size_t later, std::size_t later_greedy) {
    if (!optional) return remaining > later ? remaining - later : 1;
    const std::size_t later_single = later - later_greedy;
    const std::size_t base = remaining > later_single ? remaining - later_single : remaining;
    return std::max<std::size_t>(base / (later_greedy + 1), 1);
}

// The text at a dotted key path of the context (its parts as splitString cuts
// them, none after a trailing '.'), or null: a missing key, a value that is
// not a map on the way or a value of another type. An output finds there the
// text its parts must spell.
const std::string* contextText(const AnyMap& context, const std::string& path);

}  // namespace kovra::functors::split_rules
