#include "bindings.h"

namespace kovra::python {

void bindSegmenters(py::module_& /*m*/) {}

}  // namespace kovra::python
