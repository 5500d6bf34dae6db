#include <string>

#include <kovra/core/records.h>

#include "bindings.h"

namespace kovra::python {

void bindPlaceholderValue(py::module_& m) {
    py::class_<PlaceholderValue>(m, "PlaceholderValue",
                                 "Explicit placeholder marker used during path generation.")
        .def(py::init<std::string>(), py::arg("value") = "")
        .def("value", [](const PlaceholderValue& self) { return self.value(); })
        .def("__str__", [](const PlaceholderValue& self) { return self.value(); })
        .def("__repr__",
             [](const PlaceholderValue& self) {
                 return "PlaceholderValue('" + self.value() + "')";
             })
        // Whatever the format spec, the bare text.
        .def("__format__",
             [](const PlaceholderValue& self, const std::string& /*spec*/) {
                 return self.value();
             });
}

}  // namespace kovra::python
