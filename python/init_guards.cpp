// Objects whose __init__ did not run, or runs a second time.
//
// `Cls.__new__(Cls)` (and a pickle that calls it) makes an instance without a
// C++ value. The binding library, asked for that value by any method, property
// or argument, allocates raw memory in its place and hands it over unmade. The
// only call it makes on that road is the class's `operator_new` hook, which
// nothing else uses: each bound class gets one that refuses with a TypeError
// naming the class, so the memory is never allocated. A second __init__ (or
// __setstate__, which the binding library makes an object with too) on a live
// instance, which the binding library ignores, is refused the same way.
// Calls to objects that are made pay nothing for the first, and an __init__
// pays two type checks for the second.
//
// Pickle protocols 0 and 1 go another way: copyreg calls the first base of
// the class whose __new__ is its own, the binding library's common base, on
// the object, and that base, which no bound class is, throws a C++ error that
// ends the process. Each bound class that does not reduce itself reduces at
// those protocols as at protocol 2: what pickles there (an enumeration, by its
// value) pickles at every protocol, and the rest is refused with the TypeError
// "cannot pickle ..." that protocol 2 gives. `obj.__reduce__()`, which takes
// copyreg's way whatever the class does, meets a class whose __new__ is its
// own before it meets the common base, and is refused with a TypeError too.
//
// The binding library makes some classes on their first use (the iterator of
// a Box): they are made here, so that they are guarded as the others are.

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "call_shortcut.h"

namespace kovra::python {

namespace {

using AllocateHook = void* (*)(std::size_t);

// More than the module binds; registration fails loudly if it ever is not.
constexpr std::size_t kMaxGuardedClasses = 64;

// The refusal of class I, read only after the module is made.
std::array<std::string, kMaxGuardedClasses> g_refusals;

template <std::size_t I>
void* refuseUninitialised(std::size_t) {
    throw py::type_error(g_refusals[I]);
}

template <std::size_t... I>
constexpr std::array<AllocateHook, sizeof...(I)> refusers(std::index_sequence<I...>) {
    return {&refuseUninitialised<I>...};
}

constexpr std::array<AllocateHook, kMaxGuardedClasses> kRefusers =
    refusers(std::make_index_sequence<kMaxGuardedClasses>());

// The binding library's dispatcher, the function behind every bound method.
struct Dispatcher : py::cpp_function {
    static VectorCall get() { return &cpp_function::dispatcher; }
};

PyObject* initialiseOnce(PyObject* capsule, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const py::detail::function_record* record = py::detail::function_record_ptr_from_PyObject(capsule);
    if (record != nullptr && PyVectorcall_NARGS(nargsf) > 0) {
        auto* scope = reinterpret_cast<PyTypeObject*>(record->scope.ptr());
        PyObject* self = args[0];
        // The checks the dispatcher makes before it ignores the call.
        if (PyType_Check(record->scope.ptr()) && PyObject_TypeCheck(self, scope)) {
            auto* instance = reinterpret_cast<py::detail::instance*>(self);
            bool registered = false;
            if (instance->simple_layout) {
                // One bound class, one value: the scope's.
                registered = instance->simple_instance_registered;
            } else if (const py::detail::type_info* info = py::detail::get_type_info(scope)) {
                const py::detail::value_and_holder held = instance->get_value_and_holder(info, false);
                registered = held && held.instance_registered();
            }
            if (registered) {
                PyErr_Format(PyExc_TypeError, "%s object is already initialised: %s runs once",
                             scope->tp_name, record->name);
                return nullptr;
            }
        }
    }
    return Dispatcher::get()(capsule, args, nargsf, kwnames);
}

void guardInitialiser(PyTypeObject* cls, const char* name) {
    PyObject* init = PyDict_GetItemString(cls->tp_dict, name);  // borrowed
    if (init == nullptr) return;
    PyObject* function = PyInstanceMethod_Check(init) ? PyInstanceMethod_GET_FUNCTION(init) : init;
    if (!PyCFunction_Check(function)) return;
    PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    // Only a function the dispatcher runs (one made otherwise is left alone).
    if (reinterpret_cast<VectorCall>(reinterpret_cast<void (*)()>(definition->ml_meth)) != Dispatcher::get())
        return;
    definition->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&initialiseOnce));
}

// object.__reduce_ex__, and the protocol it is asked for below protocol 2.
PyObject* g_object_reduce = nullptr;
PyObject* g_protocol_two = nullptr;

PyObject* reduceFromProtocolTwo(PyObject* self, PyObject* protocol) {
    PyObject* asked = protocol;
    if (PyLong_Check(protocol)) {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(protocol, &overflow);
        if (value == -1 && PyErr_Occurred()) return nullptr;
        if (overflow == 0 && value < 2) asked = g_protocol_two;
    }
    // Any other protocol, and any other object, as object.__reduce_ex__ takes or refuses it.
    PyObject* args[] = {self, asked};
    return PyObject_Vectorcall(g_object_reduce, args, 2, nullptr);
}

PyMethodDef g_reduce_definition = {"__reduce_ex__", &reduceFromProtocolTwo, METH_O, "Helper for pickle."};

// As a method descriptor, as object's own is; a class that reduces itself
// (Box) keeps its way.
void guardOldPickleProtocols(PyTypeObject* cls) {
    PyObject* own = cls->tp_dict;
    if (PyDict_GetItemString(own, "__reduce_ex__") != nullptr || PyDict_GetItemString(own, "__reduce__") != nullptr)
        return;
    const py::object method = py::reinterpret_steal<py::object>(PyDescr_NewMethod(cls, &g_reduce_definition));
    if (!method || PyObject_SetAttrString(reinterpret_cast<PyObject*>(cls), "__reduce_ex__", method.ptr()) != 0)
        throw py::error_already_set();
}

// The binding library's common base's __new__ (bound to it), which every
// bound class inherits.
PyObject* g_base_new = nullptr;

// A bound class's own __new__, bound to the class as a built-in type's is:
// it makes the object as the inherited one does.
PyObject* newAsInherited(PyObject*, PyObject* args, PyObject* kwargs) { return PyObject_Call(g_base_new, args, kwargs); }

PyMethodDef g_new_definition = {"__new__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&newAsInherited)),
                                METH_VARARGS | METH_KEYWORDS, "Create and return a new object."};

// copyreg's reduction below protocol 2 (which `obj.__reduce__()` runs, and
// pickling a class that does not reduce itself) calls the first class of the
// MRO whose __new__ is its own on the object; with its own __new__, that is
// the class itself, which copyreg refuses with "cannot pickle ...". Put in the
// class's dictionary alone: objects are still made by the class's slot.
void ownNew(PyTypeObject* cls) {
    if (PyDict_GetItemString(cls->tp_dict, "__new__") != nullptr) return;
    const py::object method = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(&g_new_definition, reinterpret_cast<PyObject*>(cls), nullptr));
    if (!method || PyDict_SetItemString(cls->tp_dict, "__new__", method.ptr()) != 0) throw py::error_already_set();
    PyType_Modified(cls);
}

// The classes bound on the module and its submodules, each once.
std::vector<PyTypeObject*> boundClasses(const py::module_& m) {
    std::vector<PyTypeObject*> classes;
    std::unordered_set<PyTypeObject*> seen;
    std::vector<py::handle> scopes{m};
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        for (auto entry : py::reinterpret_borrow<py::dict>(PyModule_GetDict(scopes[i].ptr()))) {
            py::handle value = entry.second;
            // The module's own submodules, one level down.
            if (PyModule_Check(value.ptr())) {
                const char* name = PyModule_GetName(value.ptr());
                if (name == nullptr) throw py::error_already_set();
                if (i == 0 && std::string(name).rfind("kovra.", 0) == 0) scopes.push_back(value);
                continue;
            }
            if (!PyType_Check(value.ptr())) continue;
            auto* type = reinterpret_cast<PyTypeObject*>(value.ptr());
            const py::detail::type_info* info = py::detail::get_type_info(type);
            if (info != nullptr && info->type == type && seen.insert(type).second) classes.push_back(type);
        }
    }
    // Made on first use: the iterator of a Box.
    const py::object iterator = m.attr("Box")().attr("__iter__")();
    auto* type = Py_TYPE(iterator.ptr());
    const py::detail::type_info* info = py::detail::get_type_info(type);
    if (info != nullptr && info->type == type && seen.insert(type).second) classes.push_back(type);
    return classes;
}

}  // namespace

void guardInitialisation(py::module_& m) {
    const std::vector<PyTypeObject*> classes = boundClasses(m);
    if (classes.size() > kMaxGuardedClasses)
        py::pybind11_fail("guardInitialisation: more bound classes than refusals");
    // Held for the life of the process, as the classes are.
    if (g_object_reduce == nullptr) {
        g_object_reduce = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type), "__reduce_ex__");
        if (g_object_reduce == nullptr) throw py::error_already_set();
    }
    if (g_protocol_two == nullptr) {
        g_protocol_two = PyLong_FromLong(2);
        if (g_protocol_two == nullptr) throw py::error_already_set();
    }
    if (g_base_new == nullptr) {
        g_base_new = PyObject_GetAttrString(py::detail::get_internals().instance_base, "__new__");
        if (g_base_new == nullptr) throw py::error_already_set();
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
        g_refusals[i] = std::string(classes[i]->tp_name) + " object is not initialised: its __init__ did not run";
        py::detail::get_type_info(classes[i])->operator_new = kRefusers[i];
        guardInitialiser(classes[i], "__init__");
        guardInitialiser(classes[i], "__setstate__");
        guardOldPickleProtocols(classes[i]);
        ownNew(classes[i]);
    }
}

}  // namespace kovra::python
