#include "python_calls.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "python_functor.h"

namespace kovra::python {

namespace {

// The thread state that holds the interpreter lock as this thread sees it
// (the one of this thread while it holds the lock), read without a check.
PyThreadState* lockHolder() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked();
#else
    return _PyThreadState_UncheckedGet();
#endif
}

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// This thread's state under the innermost PythonCallLock it is in.
thread_local PyThreadState* t_call_state = nullptr;

bool holdsLock(PyThreadState* own) { return own != nullptr && lockHolder() == own; }

}  // namespace

bool interpreterUsable() {
    if (!Py_IsInitialized()) return false;
    if (!finalizing()) return true;
    PyThreadState* const holder = lockHolder();
    return holder != nullptr && holder == PyGILState_GetThisThreadState();
}

PythonCallLock::PythonCallLock() {
    try {
        // A daemon thread whose call outlived the interpreter: asking for
        // the lock would read the interpreter that is gone. It ends as
        // CPython ends a thread that asks for the lock while finalising.
        if (!interpreterUsable()) PyThread_exit_thread();
        state_ = PyGILState_Ensure();
    } catch (...) {
        // Only the unwinding of a thread that CPython ends gets here. It
        // leaves by this handler so that the address sanitizer, which
        // clears the stack marks of the frames an unwinding skips when a
        // frame leaves that way, does so before any frame of ours runs a
        // cleanup; left to the cleanups further up, it reports false
        // stack overflows.
        throw;
    }
    own_ = PyThreadState_Get();
    outer_ = t_call_state;
    t_call_state = own_;
}

PythonCallLock::~PythonCallLock() {
    t_call_state = outer_;
    if (holdsLock(own_)) PyGILState_Release(state_);
}

CallReference::~CallReference() {
    if (object_ != nullptr && holdsLock(t_call_state)) Py_DECREF(object_);
}

// The evaluator reads the error's text once the call is over, through the
// binding library, which recurses without end when str() of the error fails
// (as it does when the functor was called at the interpreter's recursion
// limit). The text is read here instead; an error whose str() fails is
// passed on as its type name and first argument.
void throwPythonError() {
    py::error_already_set error;
    if (!error.matches(PyExc_Exception)) throw FunctorInterrupt(std::move(error));
    const CallReference text(PyObject_Str(error.value().ptr()));
    if (text.get() == nullptr) {
        PyErr_Clear();
        std::string described = Py_TYPE(error.value().ptr())->tp_name;
        const CallReference args(PyObject_GetAttrString(error.value().ptr(), "args"));
        if (args.get() != nullptr && PyTuple_Check(args.get()) && PyTuple_GET_SIZE(args.get()) > 0 &&
            PyUnicode_Check(PyTuple_GET_ITEM(args.get(), 0))) {
            Py_ssize_t size = 0;
            if (const char* message = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(args.get(), 0), &size)) {
                described += ": " + std::string(message, static_cast<std::size_t>(size));
            } else {
                PyErr_Clear();
            }
        }
        PyErr_Clear();
        throw std::runtime_error(described);
    }
    static_cast<void>(error.what());
    throw std::move(error);
}

py::object callPython(PyObject* callable, std::initializer_list<PyObject*> arguments) {
    PyObject* result = nullptr;
    try {
        result = PyObject_Vectorcall(callable, arguments.begin(), arguments.size(), nullptr);
    } catch (...) {
        // A thread that CPython ends inside the call, leaving by a handler
        // for the address sanitizer's sake, as PythonCallLock's does.
        throw;
    }
    if (result == nullptr) throwPythonError();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace kovra::python
