#pragma once

#include <bitset>
#include <locale>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kovra::core::detail {

using ByteSet = std::bitset<256>;

// One ECMAScript pattern, already accepted by std::regex, read into a tree
// the way libstdc++'s scanner and compiler read it, every atom with the bytes
// std::regex matches there: what the pattern for PCRE2 is written from.
struct RegexNode {
    enum class Kind : unsigned char {
        Empty,
        Bytes,         // one character from `bytes` (a literal, '.', a class, a bracket)
        Backref,       // \N; `number`
        LineBegin,     // ^
        LineEnd,       // $
        WordBoundary,  // \b, or \B when `negative`
        Lookahead,     // (?=...), or (?!...) when `negative`; one child
        Group,         // (...) with `number`, or (?:...) with number 0; one child
        Sequence,      // children in order
        Alternation,   // children tried in order
        Repeat,        // one child, `min` to `max` times (`unbounded`: no upper bound)
    };
    Kind kind = Kind::Empty;
    bool negative = false;
    bool lazy = false;
    bool unbounded = false;
    // Bytes: a literal character, written as itself (caseless matching then
    // folds it as std::regex does), rather than a set.
    bool literal = false;
    unsigned char character = 0;
    int number = 0;
    unsigned long min = 0;
    unsigned long max = 0;
    // Bytes: the bytes std::regex matches there (for a literal: the character,
    // and its other case under icase).
    ByteSet bytes;
    std::vector<RegexNode> children;
};

struct RegexSyntax {
    RegexNode root;
    std::regex_constants::syntax_option_type flags = std::regex_constants::ECMAScript;
    bool icase = false;
    bool classic_locale = true;
    // What the locale of the pattern's std::regex folds and calls a word
    // character, as std::regex itself reads them.
    ByteSet word;
    unsigned char lower[256] = {};
    int captures = 0;
    bool has_backref = false;
};

// Deeper nesting of groups, lookaheads and quantifiers on quantifiers than
// this is refused: every compiler recurses once per level.
constexpr int kMaxRegexNesting = 250;

// Empty when the pattern (valid for a std::regex of these flags in this
// locale) uses flags other than ECMAScript, icase, optimize and collate, or
// nests deeper than kMaxRegexNesting.
std::optional<RegexSyntax> parseRegexSyntax(const std::string& pattern,
                                            std::regex_constants::syntax_option_type flags,
                                            const std::locale& locale);

}  // namespace kovra::core::detail
