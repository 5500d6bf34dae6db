#include "conversions.h"

namespace kovra {

// Filled in with the value conversions.

}  // namespace kovra
