#pragma once

// Variable references of the expression language, shared by the parser (which
// classifies arguments and wires graphs with them) and the evaluator (which
// fills references per evaluation, so this must stay cheap and linear).

#include <optional>
#include <string_view>
#include <vector>

namespace kovra::core::detail {

// Whether text, without its leading and trailing ' ', is a simple variable: a
// letter or '_' followed by letters, digits, '_', '.', '[' and ']'.
bool isSimpleVariableText(std::string_view text);

// Appends the names that text references, in text order and possibly repeated.
// The names are views into text.
void findVariableReferences(std::string_view text, std::vector<std::string_view>& names);

// The same for the content of one brace pair, read by the nested-brace rule.
void findNestedVariableReferences(std::string_view content, std::vector<std::string_view>& names);

// The number N of a nested-call placeholder name "__nested_N__", or nothing
// when name is no placeholder name or its number does not convert.
std::optional<int> nestedPlaceholderNumber(std::string_view name);
bool isNestedPlaceholderName(std::string_view name);

// The decimal integer prefix of text as strtol reads it (leading white space,
// optional sign, digits), when it consumes a character and fits 32 bits.
std::optional<int> integerPrefix(std::string_view text);

}  // namespace kovra::core::detail
