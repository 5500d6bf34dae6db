#include "bindings.h"

namespace kovra::python {

void bindResultRecords(py::module_& /*m*/) {}

}  // namespace kovra::python
