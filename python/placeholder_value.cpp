/*
 * Binds PlaceholderValue to Python as a class whose constructor, value(), str(), repr() and
 * format() all pass the text through FsText, so it crosses the boundary by that type's conversions
 * in both directions.
 */
#include <string>

#include <kovra/core/records.h>

#include "bindings.h"
#include "fs_text.h"

namespace kovra::python {

void bindPlaceholderValue(py::module_& m) {
    py::class_<PlaceholderValue>(m, "PlaceholderValue",
                                 "Explicit placeholder marker used during path generation.")
        .def(py::init([](FsText value) { return PlaceholderValue(std::move(value.text)); }),
             py::arg("value") = FsText{})
        .def("value", [](const PlaceholderValue& self) { return FsText{self.value()}; })
        .def("__str__", [](const PlaceholderValue& self) { return FsText{self.value()}; })
        .def("__repr__",
             [](const PlaceholderValue& self) {
                 // The text is placed between single quotes as it stands: a value of ab gives
                 // PlaceholderValue('ab').
                 return FsText{"PlaceholderValue('" + self.value() + "')"};
             })
        // Whatever the field's format, the bare text.
        .def("__format__",
             [](const PlaceholderValue& self, const std::string& /*field_format*/) {
                 return FsText{self.value()};
             });
}

}  // namespace kovra::python
