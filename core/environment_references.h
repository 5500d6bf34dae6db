#pragma once

// Expansion of ${NAME} references as expandEnvironmentVariables does it,
// telling which variables it met unset; internal to kovra_core.

#include <optional>
#include <string>

namespace kovra::core::detail {

// The text expanded; `first_unset` (when given) receives the name of the
// first variable met that is not set, references inside substituted values
// included, and is left alone when every one is set.
std::string expandEnvironmentReferences(const std::string& text, std::optional<std::string>* first_unset);

}  // namespace kovra::core::detail
