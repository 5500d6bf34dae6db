#include "bindings.h"

namespace kovra::python {

void bindCore(py::module_& /*m*/) {}

}  // namespace kovra::python
