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

}  // namespace kovra::core
