#pragma once

#include <optional>
#include <string>

#include "regex_syntax.h"

namespace kovra::core::detail {

// The pattern written for PCRE2 so that PCRE2 (with the options of
// BoundedRegex, caseless under icase) finds the same match with the same
// groups as std::regex, but where libstdc++ parts from ECMAScript inside
// lookaheads (there PCRE2 gives ECMAScript's answer). Every atom is written
// out as the exact byte set std::regex gives it, so escapes, classes and '.'
// cannot drift; in a locale other than the classic one, literals and word
// boundaries are written as byte sets too. Empty for what PCRE2 cannot take
// as written: a range of counts whose upper count passes 65535 while its
// lower one does not (x{60000,70000}; x{70000,80000} is written), or a
// back-reference under icase in a locale whose case folding is not the
// classic one.
// `counted`: every unbounded quantifier repeats a group, even around a
// single atom. PCRE2 counts each pass of a group against the match limit but
// not a run of a single-atom loop, so only this form makes the limit bound
// the work on a long text; it is slower on short ones.
std::optional<std::string> translateForPcre2(const RegexSyntax& syntax, bool counted = false);

}  // namespace kovra::core::detail
