#include "bindings.h"

namespace kovra::python {

void bindFunctors(py::module_& /*m*/) {}

}  // namespace kovra::python
