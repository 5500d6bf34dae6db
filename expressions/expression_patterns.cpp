#include <kovra/expressions/expression_patterns.h>

#include "bounded_patterns.h"

namespace kovra {
namespace {

constexpr char kArrowOperator[] = R"(\s*->\s*)";
constexpr char kFunctorCall[] = R"(\$([a-zA-Z_][a-zA-Z0-9_.]*)\s*(?:\((.*)\))?)";

}  // namespace

namespace ExpressionPatterns {

const std::regex ARGUMENT_SPLIT(R"(,(?![^(){}]*[)}]))");
const std::regex ARROW_OPERATOR(kArrowOperator);
const std::regex FUNCTOR_CALL(kFunctorCall);
const std::regex VARIABLE_EXTRACT(R"(\{([^}]+)\})");

}  // namespace ExpressionPatterns

// The compiled patterns are never destroyed: a thread still inside a call
// while the program exits goes on using them.
const core::BoundedRegex& expression_patterns::arrowOperator() {
    static const core::BoundedRegex& pattern = *new core::BoundedRegex(kArrowOperator);
    return pattern;
}

const core::BoundedRegex& expression_patterns::functorCall() {
    static const core::BoundedRegex& pattern = *new core::BoundedRegex(kFunctorCall);
    return pattern;
}

}  // namespace kovra
