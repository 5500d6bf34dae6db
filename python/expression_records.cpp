#include "bindings.h"

namespace kovra::python {

void bindExpressionRecords(py::module_& /*m*/) {}

}  // namespace kovra::python
