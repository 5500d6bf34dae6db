#pragma once

#include <regex>
#include <string>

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
std::regex guardedRegexCompile(const std::string& pattern,
                               std::regex_constants::syntax_option_type flags = std::regex_constants::ECMAScript);

}  // namespace kovra::core
