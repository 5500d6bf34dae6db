#pragma once

// What the tests, the fuzz targets and the benchmark reach inside pattern
// matching: the compile step that judges every pattern, its count, the
// switch between the two forms a pattern runs in, and unbounded std::regex
// matching to compare against. Not installed.

#include <cstddef>
#include <regex>
#include <string>

#include <kovra/core/export.h>
#include <kovra/regex/bounded_regex.h>

#include "../search_budget.h"

namespace kovra::core {

// libstdc++ reads the numbers of an ECMAScript pattern (repeat counts in
// braces, back-reference numbers) into a long without an overflow check: a
// run of digits too long for one is undefined behaviour. Every pattern
// BoundedRegex takes is compiled through this function: one with a count or
// back-reference of more than nine digits is refused with
// std::regex_error(error_badbrace or error_backref), as std::regex refuses a
// count past its limits; any other pattern compiles as std::regex(pattern,
// flags) does. The compiler recurses per term and per level of nesting, so
// deep or long patterns compile on a private stack.
KOVRA_API std::regex guardedRegexCompile(const std::string& pattern,
                                         std::regex_constants::syntax_option_type flags =
                                             std::regex_constants::ECMAScript);

// How many patterns guardedRegexCompile has compiled in this process, refused
// ones included. Every pattern that schemas, filters and functors bring is
// compiled through it, so a caller can tell that warm calls compile none.
KOVRA_API std::size_t guardedRegexCompileCount();

// Texts of at least `length` bytes (1024 unless set) match on a form of the
// pattern whose every step counts against the bound, so that the work of one
// match or one whole search stays in proportion to the text; shorter ones
// run on a quicker form. Both give the same results: a test can set 0 to
// compare them on short texts. Process-wide.
KOVRA_API void setBoundedRegexCountedFrom(std::size_t length);

// std::regex itself, without a bound, to compare against. libstdc++ matches
// recursively, about a stack frame or more per input character: inputs up
// to 1 KiB run on the caller's stack, longer ones on a private stack, and
// inputs longer than kMaxRegexInput are refused with
// std::regex_error(error_complexity).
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

}  // namespace kovra::core
