#pragma once

#include <kovra/core/export.h>

namespace kovra::core {

class Registry;

// Registers the built-in functors and segmenters; the last step of every
// Registry constructor.
KOVRA_API void registerBuiltins(Registry& registry);

}  // namespace kovra::core
