#pragma once

// A shorter way into the most frequent methods. The binding library's own
// dispatcher makes a new Python string of every parameter name on each call
// that passes keywords, and builds its argument lists anew; for calls of a few
// microseconds that is a good part of the cost. A shortcut takes the common
// shape of a call (an instance of exactly the bound class, the parameters by
// position or by their interned names, values its loader takes without any
// conversion) and hands every other call, unchanged, to the binding library's
// dispatcher, which then resolves or refuses it as it always has. Names,
// documentation and signatures stay those of the bound method.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <pybind11/pybind11.h>

#include "interpreter_lock.h"

namespace kovra::python {

namespace py = pybind11;

using VectorCall = PyObject* (*)(PyObject*, PyObject* const*, size_t, PyObject*);

// The arguments of one call after `self`, by parameter position; null where
// the call leaves a parameter to its default.
template <std::size_t N>
struct ShortcutArgs {
    PyObject* self = nullptr;
    std::array<PyObject*, N> given{};
};

// The parameter names of a method, interned once, so that the keywords of a
// call compare by identity.
template <std::size_t N>
class ShortcutNames {
public:
    explicit ShortcutNames(const std::array<const char*, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            interned_[i] = PyUnicode_InternFromString(names[i]);
            if (interned_[i] == nullptr) throw py::error_already_set();
        }
    }

    // Sorts the call's arguments by parameter; false for any call the shortcut
    // leaves to the dispatcher (too many or too few, a name it does not know
    // by identity, a parameter given twice).
    bool sort(PyObject* const* args, size_t nargsf, PyObject* kwnames, std::size_t required,
              ShortcutArgs<N>& out) const {
        const Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
        if (positional < 1 || static_cast<std::size_t>(positional) > N + 1) return false;
        out.self = args[0];
        for (Py_ssize_t i = 1; i < positional; ++i) out.given[static_cast<std::size_t>(i - 1)] = args[i];
        if (kwnames != nullptr) {
            const Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
            for (Py_ssize_t k = 0; k < keywords; ++k) {
                const PyObject* name = PyTuple_GET_ITEM(kwnames, k);
                std::size_t slot = 0;
                while (slot < N && interned_[slot] != name) ++slot;
                if (slot == N || out.given[slot] != nullptr) return false;
                out.given[slot] = args[positional + k];
            }
        }
        for (std::size_t i = 0; i < required; ++i) {
            if (out.given[i] == nullptr) return false;
        }
        return true;
    }

private:
    std::array<PyObject*, N> interned_{};  // held for the life of the process
};

// The value and holder of `self` when it is an initialised instance of
// exactly the bound class `type` (subclasses go the long way), else none.
inline std::optional<py::detail::value_and_holder> shortcutHeld(PyObject* self, PyTypeObject* type,
                                                                const py::detail::type_info* info) {
    if (Py_TYPE(self) != type) return std::nullopt;
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    py::detail::value_and_holder held = instance->get_value_and_holder(info, false);
    if (!held || !held.holder_constructed()) return std::nullopt;
    return held;
}

// The C++ object behind `self`, as shortcutHeld finds it, else null.
template <class T>
T* shortcutSelf(PyObject* self, PyTypeObject* type, const py::detail::type_info* info) {
    const auto held = shortcutHeld(self, type, info);
    return held ? held->template value_ptr<T>() : nullptr;
}

// The holder of `self`, as shortcutHeld finds it, else null.
template <class Holder>
const Holder* shortcutHolder(PyObject* self, PyTypeObject* type, const py::detail::type_info* info) {
    const auto held = shortcutHeld(self, type, info);
    return held ? &held->template holder<Holder>() : nullptr;
}

// The calls one shortcut took the short way, under the name of the bound
// function ("GenericResolver.context_from_path"); made when the shortcut is
// installed, whether or not the binding library lets it in (shortcut_tally.cpp).
using ShortcutTally = std::atomic<std::uint64_t>;
ShortcutTally& shortcutTally(const std::string& name);

// The tally of the method or attribute `name` of the bound class `cls`.
inline ShortcutTally& shortcutTallyOf(py::handle cls, const char* name) {
    return shortcutTally(py::cast<std::string>(cls.attr("__name__")) + "." + name);
}

// Makes the bound function `function` (a method as found in its class, or a
// property's getter) take `shortcut` first; returns the dispatcher that the
// shortcut hands the other calls to. A function that the binding library
// made otherwise than this expects (another version of it) is left as it is,
// and null is returned: its dispatcher keeps every call.
inline VectorCall installShortcutOn(py::handle function_or_method, VectorCall shortcut) {
    PyObject* function = PyInstanceMethod_Check(function_or_method.ptr())
                             ? PyInstanceMethod_GET_FUNCTION(function_or_method.ptr())
                             : function_or_method.ptr();
    if (!PyCFunction_Check(function) ||
        (PyCFunction_GET_FLAGS(function) & (METH_FASTCALL | METH_KEYWORDS)) != (METH_FASTCALL | METH_KEYWORDS))
        return nullptr;
    PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    auto original = reinterpret_cast<VectorCall>(reinterpret_cast<void (*)()>(definition->ml_meth));
    definition->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(shortcut));
    return original;
}

// The method `name` of the bound class `cls`.
inline VectorCall installShortcut(py::handle cls, const char* name, VectorCall shortcut) {
    return installShortcutOn(cls.attr("__dict__")[name], shortcut);
}

// The Python type of a bound record class T, set once the class is bound
// (see bindRecordResult). A record the shortcuts return by value is then
// converted without looking its type up by name on every call.
template <class T>
struct RecordResult {
    static inline const py::detail::type_info* info = nullptr;
};

template <class T>
void bindRecordResult() {
    RecordResult<T>::info = py::detail::get_type_info(typeid(T));
}

// The record moved into a new instance of its bound class, as the binding
// library's own conversion of a returned value does.
template <class T>
PyObject* castRecord(T& record, const py::detail::type_info* info) {
    const py::detail::cast_sources sources(&record, info);
    return py::detail::type_caster_generic::cast(
               sources, py::return_value_policy::move, py::handle(), nullptr,
               [](const void* from) -> void* { return new T(std::move(*static_cast<T*>(const_cast<void*>(from)))); })
        .ptr();
}

// Runs `call` as the dispatcher runs a bound function: its result converted
// by the binding library, its exceptions translated by it. A reference cast
// error is, to the dispatcher, an argument that did not match: the call then
// goes to `fallback` from the start.
template <class Call>
PyObject* runShortcut(Call&& call, VectorCall fallback, PyObject* capsule, PyObject* const* args,
                      size_t nargsf, PyObject* kwnames) {
    try {
        py::detail::loader_life_support guard{};
        using Result = decltype(call());
        if constexpr (std::is_class_v<Result> && !std::is_base_of_v<py::handle, Result>) {
            if (const py::detail::type_info* info = RecordResult<Result>::info) {
                Result result = call();
                return castRecord(result, info);
            }
        }
        return py::detail::make_caster<Result>::cast(call(), py::return_value_policy::move, py::handle())
            .ptr();
    } catch (const py::reference_cast_error&) {
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    } catch (...) {
        if (isForcedUnwind()) throw;  // a thread that CPython ends
        py::detail::try_translate_exceptions();
        return nullptr;
    }
    return fallback(capsule, args, nargsf, kwnames);
}

// The shortcut of a read-only attribute of the bound class T, whose getter
// `Get` reads the instance alone: the object itself, or, for a Self that is
// the class's shared holder, that holder.
template <class T, class Result, auto Get, class Self = T>
class GetterShortcut {
public:
    static void install(py::handle cls, const char* name) {
        type_ = reinterpret_cast<PyTypeObject*>(cls.ptr());
        info_ = py::detail::get_type_info(typeid(T));
        tally_ = &shortcutTallyOf(cls, name);
        original_ = installShortcutOn(cls.attr("__dict__")[name].attr("fget"), &call);
    }

private:
    static PyObject* call(PyObject* capsule, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
        const Self* self = nullptr;
        if (kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
            if constexpr (std::is_same_v<Self, T>)
                self = shortcutSelf<T>(args[0], type_, info_);
            else
                self = shortcutHolder<Self>(args[0], type_, info_);
        }
        if (self == nullptr) return original_(capsule, args, nargsf, kwnames);
        tally_->fetch_add(1, std::memory_order_relaxed);
        return runShortcut([&] { return Get(*self); }, original_, capsule, args, nargsf, kwnames);
    }

    static inline PyTypeObject* type_ = nullptr;
    static inline const py::detail::type_info* info_ = nullptr;
    static inline VectorCall original_ = nullptr;
    static inline ShortcutTally* tally_ = nullptr;
};

}  // namespace kovra::python
