#include "bindings.h"

namespace kovra::python {

void bindKovraSegment(py::module_& /*m*/) {}

}  // namespace kovra::python
