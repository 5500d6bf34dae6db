#include "bindings.h"

namespace kovra::python {

void bindTarget(py::module_& /*m*/) {}
void bindKovraSchema(py::module_& /*m*/) {}

}  // namespace kovra::python
