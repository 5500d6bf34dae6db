#include "bindings.h"

namespace kovra::python {

void bindBox(py::module_& /*m*/) {}

}  // namespace kovra::python
