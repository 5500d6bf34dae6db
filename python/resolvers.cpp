#include "bindings.h"

namespace kovra::python {

void bindResolvers(py::module_& /*m*/) {}

}  // namespace kovra::python
