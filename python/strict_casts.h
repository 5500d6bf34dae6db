#pragma once

// Casts where the binding library, left alone, would take more or fail other
// than the module promises: a bound enumeration refuses None with a cast error
// (not an overload mismatch), a list comes from a sequence only and a map from
// a dict only (newer binding libraries also take sets, generators and other
// mappings).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "fs_text.h"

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

// Whether `object` has the shape that a T is taken from: a sequence that is
// not a text (nor bytes) for a vector, a dict for a map, at every level.
// Sets, generators and other mappings are refused: their order is not the
// caller's. Any other T takes what its own cast takes.
template <class T>
struct StrictShape {
    static constexpr bool kChecks = false;
    static bool fits(py::handle) { return true; }
};

template <class Value, class Allocator>
struct StrictShape<std::vector<Value, Allocator>> {
    static constexpr bool kChecks = true;
    static bool fits(py::handle object) {
        PyObject* o = object.ptr();
        if (!PySequence_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o)) return false;
        if constexpr (StrictShape<Value>::kChecks) {
            // Each item held while it is looked at: a sequence may make them as asked.
            for (auto item : py::reinterpret_borrow<py::sequence>(object))
                if (!StrictShape<Value>::fits(py::object(item))) return false;
        }
        return true;
    }
};

template <class Key, class Value, class Compare, class Allocator>
struct StrictShape<std::map<Key, Value, Compare, Allocator>> {
    static constexpr bool kChecks = true;
    static bool fits(py::handle object) {
        if (!PyDict_Check(object.ptr())) return false;
        if constexpr (StrictShape<Value>::kChecks) {
            for (auto item : py::reinterpret_borrow<py::dict>(object))
                if (!StrictShape<Value>::fits(item.second)) return false;
        }
        return true;
    }
};

// A T from an object of its strict shape, else the cast error.
template <class T>
T strictCast(py::handle object) {
    if (!StrictShape<T>::fits(object)) throwCastError<T>(object);
    return py::cast<T>(object);
}

// An argument or a property's new value of type T, taken from its strict
// shape only; any other object does not match the parameter, and the binding
// library answers as for any argument of the wrong type. The signature shows T.
template <class T>
struct Strict {
    T value;
};

// A sequence of texts that is not itself a text.
inline std::vector<std::string> textSequenceFromPy(py::handle object) {
    return strictCast<std::vector<std::string>>(object);
}

// A sequence of file-system texts (fs_text.h) that is not itself a text, else
// the cast error.
inline std::vector<std::string> strictFsTextList(py::handle object) {
    if (!StrictShape<std::vector<std::string>>::fits(object)) throwCastError<std::vector<std::string>>(object);
    return fsTextListFromPy(object);
}

// A dict (not any mapping) of texts to texts.
inline std::map<std::string, std::string> textMapFromPy(py::handle object) {
    return strictCast<std::map<std::string, std::string>>(object);
}

// def_readwrite of a field that is a list or a map, written from its strict
// shape only; made as def_readwrite makes it, so its signatures read the same.
template <class Class, class Record, class Field>
Class& defStrictReadwrite(Class& cls, const char* name, Field Record::*field) {
    py::cpp_function get([field](const Record& record) -> const Field& { return record.*field; },
                         py::is_method(cls));
    py::cpp_function set(
        [field](Record& record, Strict<Field> value) { record.*field = std::move(value.value); },
        py::is_method(cls));
    return cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

}  // namespace kovra::python

namespace pybind11::detail {

template <class T>
struct type_caster<kovra::python::Strict<T>> {
    PYBIND11_TYPE_CASTER(kovra::python::Strict<T>, make_caster<T>::name);

    bool load(handle source, bool convert) {
        if (!kovra::python::StrictShape<T>::fits(source)) return false;
        make_caster<T> inner;
        if (!inner.load(source, convert)) return false;
        value.value = cast_op<T&&>(std::move(inner));
        return true;
    }

    static handle cast(const kovra::python::Strict<T>& source, return_value_policy policy, handle parent) {
        return make_caster<T>::cast(source.value, policy, parent);
    }
};

}  // namespace pybind11::detail
