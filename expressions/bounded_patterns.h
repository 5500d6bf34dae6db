#pragma once

#include <kovra/regex/bounded_regex.h>

// The expression patterns that the parser runs on schema texts, compiled once
// for bounded matching, so that a text of any length is read.
namespace kovra::expression_patterns {

const core::BoundedRegex& arrowOperator();
const core::BoundedRegex& functorCall();

}  // namespace kovra::expression_patterns
