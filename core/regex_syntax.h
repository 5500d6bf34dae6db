#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kovra::core::detail {

using ByteSet = std::bitset<256>;

// One ECMAScript pattern, already accepted by std::regex, read into a tree
// the way libstdc++'s scanner and compiler read it. Both bounded engines are
// made from it: the PCRE2 program and the backtracking program that follows
// libstdc++'s own matching step for step.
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
    // Repeat: the quantifier as written ('*', '+', '?' or '{'): std::regex
    // builds "x+" and "x{1,}" differently, so their loops count apart.
    char quantifier = 0;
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
    // Deepest nesting of groups, lookaheads and quantifiers on quantifiers.
    int depth = 0;
};

// Deeper nesting than this is refused by both engines: their compilers
// recurse once per level.
constexpr int kMaxRegexNesting = 250;

// Empty when the pattern (valid for `judge`) uses flags other than ECMAScript,
// icase, optimize and collate, or nests deeper than kMaxRegexNesting.
std::optional<RegexSyntax> parseRegexSyntax(const std::string& pattern,
                                            std::regex_constants::syntax_option_type flags,
                                            const std::regex& judge);

}  // namespace kovra::core::detail
