#pragma once

// Writes through the setters of the records a schema's tree is made of: its
// segments, the schema itself and its configuration. A record read from a
// schema is the schema's own, and a resolver compiles each tree once, so each
// such write is counted (core/schema_edits.h): the next call of every
// resolver then reads the tree as it stands. A write made while a resolver
// call runs on the same thread (by a functor or segmenter it runs) is refused:
// the call holds references into the very lists and rules the write would
// free.

#include <stdexcept>
#include <utility>

#include <pybind11/pybind11.h>

#include <kovra/core/schema_edits.h>

#include "strict_casts.h"

namespace kovra::python {

namespace py = pybind11;

// Raises RuntimeError when a resolver call runs on this thread; a setter of a
// tree's record calls it before it writes anything.
inline void refuseEditDuringCall() {
    if (core::readingTreesOnThisThread())
        throw std::runtime_error(
            "a schema's tree cannot be changed during a resolver call on the same thread (from a functor or "
            "segmenter that the call runs): change it between calls");
}

// def_readwrite of a field of such a record, counting each write; made as
// def_readwrite makes it, so its signatures read the same.
template <class Class, class Record, class Field>
Class& defEditedReadwrite(Class& cls, const char* name, Field Record::*field) {
    py::cpp_function get([field](const Record& record) -> const Field& { return record.*field; },
                         py::is_method(cls));
    py::cpp_function set(
        [field](Record& record, const Field& value) {
            refuseEditDuringCall();
            record.*field = value;
            core::countSchemaEdit();
        },
        py::is_method(cls));
    return cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

// defStrictReadwrite (strict_casts.h) of a field of such a record, counting
// each write.
template <class Class, class Record, class Field>
Class& defEditedStrictReadwrite(Class& cls, const char* name, Field Record::*field) {
    py::cpp_function get([field](const Record& record) -> const Field& { return record.*field; },
                         py::is_method(cls));
    py::cpp_function set(
        [field](Record& record, Strict<Field> value) {
            refuseEditDuringCall();
            record.*field = std::move(value.value);
            core::countSchemaEdit();
        },
        py::is_method(cls));
    return cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

}  // namespace kovra::python
