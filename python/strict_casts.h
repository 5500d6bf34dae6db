#pragma once

// Casts where the binding library, left alone, would take more or fail other
// than the module promises: a bound enumeration refuses None with a cast error
// (not an overload mismatch), a list of texts comes from a sequence only and a
// map of texts from a dict only (newer binding libraries also take sets,
// generators and other mappings).

#include <map>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace kovra::python {

namespace py = pybind11;

template <class T>
[[noreturn]] void throwCastError(py::handle object) {
    throw py::cast_error("Unable to cast Python instance of type " +
                         py::str(py::type::handle_of(object)).cast<std::string>() +
                         " to C++ type '" + py::type_id<T>() + "'");
}

template <class Enum>
Enum castEnum(py::handle object) {
    if (object.is_none()) throwCastError<Enum>(object);
    return py::cast<Enum>(object);
}

// A sequence of texts that is not itself a text.
inline std::vector<std::string> textSequenceFromPy(py::handle object) {
    if (!PySequence_Check(object.ptr()) || PyUnicode_Check(object.ptr()))
        throwCastError<std::vector<std::string>>(object);
    return py::cast<std::vector<std::string>>(object);
}

// A dict (not any mapping) of texts to texts.
inline std::map<std::string, std::string> textMapFromPy(py::handle object) {
    if (!PyDict_Check(object.ptr())) throwCastError<std::map<std::string, std::string>>(object);
    return py::cast<std::map<std::string, std::string>>(object);
}

}  // namespace kovra::python
