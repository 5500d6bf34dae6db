#pragma once

#include <optional>
#include <string>

#include "regex_syntax.h"

namespace kovra::core::detail {

// The pattern written for PCRE2 so that PCRE2 (with the options of
// compileMode, caseless under icase) finds the same match with the same
// groups as the ECMAScript engine of libstdc++. Every atom is written out as
// the exact byte set std::regex gives it, so escapes, classes and '.' cannot
// drift. Empty when the pattern uses a construct where the two engines can
// differ; the backtracking program takes those:
//   - a quantifier without upper bound on a sub-pattern that can match the
//     empty text (libstdc++ allows a second empty pass, PCRE2 one), in a
//     pattern with a back-reference (without one, see `exact`);
//   - '^', '\b' or '\B' inside a lookahead (libstdc++ runs a lookahead as
//     a match of its own, starting where the lookahead stands);
//   - a capturing group inside a lookahead (libstdc++ keeps what it took,
//     even when the lookahead or what follows it fails);
//   - deeper nesting or larger counts than PCRE2 takes;
//   - syntax flags other than ECMAScript and icase, or a locale other than
//     the classic one.
// `counted`: every unbounded quantifier repeats a group, even around a
// single atom. PCRE2 counts each pass of a group against the match limit but
// not a run of a single-atom loop, so only this form makes the limit bound
// the work on a long text; it is slower on short ones.
struct Pcre2Translation {
    std::string text;
    // False when the pattern has an unbounded loop over a sub-pattern that
    // can match the empty text (and nothing else PCRE2 could read otherwise):
    // PCRE2 then agrees on whether a text matches, not always on the groups.
    bool exact = true;
};
std::optional<Pcre2Translation> translateForPcre2(const RegexSyntax& syntax, bool counted = false);

}  // namespace kovra::core::detail
