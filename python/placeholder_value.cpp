#include "bindings.h"

namespace kovra::python {

void bindPlaceholderValue(py::module_& /*m*/) {}

}  // namespace kovra::python
