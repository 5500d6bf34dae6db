#pragma once

#include <cstddef>
#include <regex>
#include <string>

#include <kovra/core/export.h>

namespace kovra::core {

// libstdc++'s std::regex matches recursively, about a stack frame or more per
// input character, so a long path or URI would overflow the caller's stack and
// kill the process. Every place where outside text meets std::regex goes
// through these two functions instead: short inputs run as they are, longer
// ones run on a private, lazily committed stack of their own (no thread is
// created), and inputs longer than kMaxRegexInput are refused with
// std::regex_error(error_complexity), which callers already handle as a
// failed match.
inline constexpr std::size_t kMaxRegexInput = 64 * 1024;

KOVRA_API bool guardedRegexSearch(const std::string& text, std::smatch& match, const std::regex& re,
                                  std::regex_constants::match_flag_type flags =
                                      std::regex_constants::match_default);
KOVRA_API bool guardedRegexSearch(const std::string& text, const std::regex& re,
                                  std::regex_constants::match_flag_type flags =
                                      std::regex_constants::match_default);
KOVRA_API bool guardedRegexMatch(const std::string& text, std::smatch& match, const std::regex& re,
                                 std::regex_constants::match_flag_type flags =
                                     std::regex_constants::match_default);
KOVRA_API bool guardedRegexMatch(const std::string& text, const std::regex& re,
                                 std::regex_constants::match_flag_type flags =
                                     std::regex_constants::match_default);

// libstdc++ reads the numbers of an ECMAScript pattern (repeat counts in
// braces, back-reference numbers) into a long without an overflow check: a
// run of digits too long for one is undefined behaviour. Patterns from
// schemas are compiled through this function: one with a count or
// back-reference of more than nine digits is refused with
// std::regex_error(error_badbrace or error_backref), as std::regex refuses a
// count past its limits; any other pattern compiles as std::regex(pattern,
// flags) does. The compiler recurses per term, so long patterns compile on a
// private stack, as long inputs match on one.
KOVRA_API std::regex guardedRegexCompile(const std::string& pattern,
                                         std::regex_constants::syntax_option_type flags =
                                             std::regex_constants::ECMAScript);

// How many patterns guardedRegexCompile has compiled in this process, refused
// ones included. Every pattern that schemas, filters and functors bring is
// compiled through it, so a caller can tell that warm calls compile none.
KOVRA_API std::size_t guardedRegexCompileCount();

}  // namespace kovra::core
