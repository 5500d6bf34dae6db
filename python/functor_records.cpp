#include "bindings.h"

namespace kovra::python {

void bindFunctorRecords(py::module_& /*m*/) {}

}  // namespace kovra::python
