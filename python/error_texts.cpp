// The message of a standard exception that leaves the core is a core text
// (it may carry a schema uid, a key or a path from a file), so it reaches
// Python decoded as every other such text is (fs_text.h): the binding
// library's own translation decodes it as strict UTF-8, and a message that is
// not raises an error about itself instead. The Python types are the binding
// library's: only the decoding of the message differs, and a message in UTF-8
// reads as before.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "fs_text.h"

namespace kovra::python {

namespace {

// Sets `type` with `message`; an error already pending becomes its cause, as
// the binding library chains one.
void raiseWithCoreText(PyObject* type, const char* message) {
    py::object cause;
    if (PyErr_Occurred()) {
        PyObject* cause_type = nullptr;
        PyObject* cause_value = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&cause_type, &cause_value, &traceback);
        PyErr_NormalizeException(&cause_type, &cause_value, &traceback);
        cause = py::reinterpret_steal<py::object>(cause_value);
        if (traceback != nullptr) PyException_SetTraceback(cause.ptr(), traceback);
        Py_XDECREF(traceback);
        Py_XDECREF(cause_type);
    }
    PyErr_SetObject(type, fsText(message, std::char_traits<char>::length(message)).ptr());
    if (!cause) return;
    PyObject* raised_type = nullptr;
    PyObject* raised = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&raised_type, &raised, &traceback);
    PyErr_NormalizeException(&raised_type, &raised, &traceback);
    PyException_SetCause(raised, cause.inc_ref().ptr());    // steals a reference
    PyException_SetContext(raised, cause.inc_ref().ptr());  // steals a reference
    PyErr_Restore(raised_type, raised, traceback);
}

// The Python type of a standard exception, tested in the binding library's order.
PyObject* pythonTypeOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return PyExc_MemoryError;
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr)
        return PyExc_ValueError;
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return PyExc_IndexError;
    if (dynamic_cast<const std::range_error*>(&error) != nullptr) return PyExc_ValueError;
    if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return PyExc_OverflowError;
    return PyExc_RuntimeError;
}

void translateCoreErrors(std::exception_ptr raised) {
    try {
        if (raised) std::rethrow_exception(raised);
    } catch (const py::error_already_set&) {
        throw;  // a Python error already: the binding library restores it
    } catch (const py::builtin_exception&) {
        throw;  // raised by the bindings, with texts of their own
    } catch (const std::exception& error) {
        // One that carries another is left to the binding library whole.
        if (dynamic_cast<const std::nested_exception*>(&error) != nullptr) throw;
        raiseWithCoreText(pythonTypeOf(error), error.what());
    }
}

}  // namespace

void registerCoreErrorTexts() { py::register_local_exception_translator(&translateCoreErrors); }

}  // namespace kovra::python
