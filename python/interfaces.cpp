#include "bindings.h"

namespace kovra::python {

void bindInterfaces(py::module_& /*m*/) {}

}  // namespace kovra::python
