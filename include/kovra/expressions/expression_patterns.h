#pragma once

#include <regex>

#include <kovra/core/export.h>

// The constant patterns of the expression language (ECMAScript grammar). They
// are built once, when the core library is loaded. They are for callers to
// read: std::regex matches without a bound and recursively, so outside text
// should meet the same patterns compiled as kovra::core::BoundedRegex
// (<kovra/regex/bounded_regex.h>), as the expression parser does.
namespace kovra::ExpressionPatterns {

// A comma outside parentheses and braces.
KOVRA_API extern const std::regex ARGUMENT_SPLIT;
// The arrow of a parse expression with the white space around it.
KOVRA_API extern const std::regex ARROW_OPERATOR;
// "$name" with an optional "(arguments)"; group 1 is the name, group 2 the
// argument text.
KOVRA_API extern const std::regex FUNCTOR_CALL;
// One "{name}" reference; group 1 is the name.
KOVRA_API extern const std::regex VARIABLE_EXTRACT;

}  // namespace kovra::ExpressionPatterns
