#pragma once

#include <string>

#include <kovra/core/export.h>
#include <kovra/core/types.h>

namespace kovra::functors {

// The one rule by which built-in functors turn an input into text: strings
// unchanged, integers in decimal, doubles as printf "%f", booleans as
// "true"/"false".
KOVRA_API std::string inputToString(const InputValue& input);

}  // namespace kovra::functors
