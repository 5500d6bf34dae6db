#include "bindings.h"

namespace kovra::python {

void bindEnums(py::module_& /*m*/) {}
void bindFunctorParams(py::module_& /*m*/) {}

}  // namespace kovra::python
