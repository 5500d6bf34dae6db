#include "bindings.h"

namespace kovra::python {

void bindConfigRecords(py::module_& /*m*/) {}

}  // namespace kovra::python
