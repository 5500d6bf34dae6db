#include <kovra/expressions/expression_patterns.h>

namespace kovra::ExpressionPatterns {

const std::regex ARGUMENT_SPLIT(R"(,(?![^(){}]*[)}]))");
const std::regex ARROW_OPERATOR(R"(\s*->\s*)");
const std::regex FUNCTOR_CALL(R"(\$([a-zA-Z_][a-zA-Z0-9_.]*)\s*(?:\((.*)\))?)");
const std::regex VARIABLE_EXTRACT(R"(\{([^}]+)\})");

}  // namespace kovra::ExpressionPatterns
