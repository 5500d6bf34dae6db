#pragma once

// What the tests, the fuzz targets and the benchmark reach inside pattern
// matching, from the library kovra_regex_testing that only they link: the
// compile step that judges every pattern (the guard's own copy), the count
// of the core's compiles, the switch between the two forms a pattern runs
// in, the numbers of the bound, and unbounded std::regex matching to compare
// against. Not installed; nothing here is exported from kovra_core.

#include <cstddef>
#include <regex>
#include <string>

#include <kovra/regex/bounded_regex.h>

#include "../regex_guard.h"
#include "../step_bounds.h"

namespace kovra::core {

// How many patterns guardedRegexCompile has compiled in this process, refused
// ones included. Every pattern that schemas, filters and functors bring is
// compiled through it, so a caller can tell that warm calls compile none.
std::size_t guardedRegexCompileCount();

// Texts of at least `length` bytes (detail::kCountedFormFrom unless set) run
// on the counted form of the pattern from their first round; shorter ones
// start on the quick form. Both give the same results: a test can set 0 to
// compare them on short texts. Process-wide.
void setBoundedRegexCountedFrom(std::size_t length);

// std::regex itself, without a bound, to compare against. libstdc++ matches
// recursively, about a stack frame or more per input character: inputs up
// to 1 KiB run on the caller's stack, longer ones on a private stack, and
// inputs longer than kMaxRegexInput are refused with
// std::regex_error(error_complexity).
inline constexpr std::size_t kMaxRegexInput = 64 * 1024;

bool guardedRegexSearch(const std::string& text, std::smatch& match, const std::regex& re,
                        std::regex_constants::match_flag_type flags = std::regex_constants::match_default);
bool guardedRegexSearch(const std::string& text, const std::regex& re,
                        std::regex_constants::match_flag_type flags = std::regex_constants::match_default);
bool guardedRegexMatch(const std::string& text, std::smatch& match, const std::regex& re,
                       std::regex_constants::match_flag_type flags = std::regex_constants::match_default);
bool guardedRegexMatch(const std::string& text, const std::regex& re,
                       std::regex_constants::match_flag_type flags = std::regex_constants::match_default);

}  // namespace kovra::core
