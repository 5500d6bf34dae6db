#include "python_functor.h"

#include "fork_gate.h"

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <pybind11/stl.h>

#include <kovra/core/records.h>

#include "fs_text.h"

namespace kovra::python {

namespace {

// Whether Python may still be entered from this thread: a thread other than
// the one finalising the interpreter must not try to take the lock then.
bool interpreterUsable() {
    if (!Py_IsInitialized()) return false;
    if (PyGILState_Check()) return true;
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsFinalizing();
#else
    return !_Py_IsFinalizing();
#endif
}

// The interpreter lock of one functor call, taken whether or not the calling
// thread holds it already. The destructor only ever gives it back, and only
// while this thread holds it: a thread that CPython ends with pthread_exit
// while the interpreter finalises, when it asks for the lock here or inside
// the Python method, unwinds through here without it.
class FunctorCallLock {
public:
    FunctorCallLock() {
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
    }
    ~FunctorCallLock() {
        if (PyGILState_Check()) PyGILState_Release(state_);
    }
    FunctorCallLock(const FunctorCallLock&) = delete;
    FunctorCallLock& operator=(const FunctorCallLock&) = delete;

private:
    PyGILState_STATE state_ = PyGILState_UNLOCKED;
};

// A reference held across a call into Python, dropped only while this thread
// holds the lock; an ending thread abandons it, as CPython does.
class CallReference {
public:
    explicit CallReference(PyObject* stolen) : object_(stolen) {}
    explicit CallReference(py::object&& object) : object_(object.release().ptr()) {}
    ~CallReference() {
        if (object_ != nullptr && PyGILState_Check()) Py_DECREF(object_);
    }
    CallReference(const CallReference&) = delete;
    CallReference& operator=(const CallReference&) = delete;

    PyObject* get() const { return object_; }

private:
    PyObject* object_;
};

// The pending Python error as the exception the core gets: the binding
// library's error for an Exception, which the evaluator turns into a failed
// result, or a FunctorInterrupt for any other BaseException.
//
// The evaluator reads the error's text once the call is over, through the
// binding library, which recurses without end when str() of the error fails
// (as it does when the functor was called at the interpreter's recursion
// limit). The text is read here instead; an error whose str() fails is
// passed on as its type name and first argument.
[[noreturn]] void throwPythonError() {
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

// The method `name` of `functor`, fetched now, called with `arguments`.
// Nothing here owns a Python object by a destructor that takes no account of
// the lock while the Python code runs.
py::object callMethod(PyObject* functor, const char* name, std::initializer_list<PyObject*> arguments) {
    const CallReference method(PyObject_GetAttrString(functor, name));
    if (method.get() == nullptr) throwPythonError();
    PyObject* result = PyObject_Vectorcall(method.get(), arguments.begin(), arguments.size(), nullptr);
    if (result == nullptr) throwPythonError();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

PythonFunctorAdapter::PythonFunctorAdapter(py::object functor) : functor_(std::move(functor)) {}

PythonFunctorAdapter::~PythonFunctorAdapter() {
    if (!interpreterUsable()) {
        // Too late to touch Python: the reference is abandoned.
        functor_.release();
        return;
    }
    const ForkGate::InPython in_python;
    py::gil_scoped_acquire gil;
    // Dropping the last reference may run the object's __del__.
    functor_ = py::object();
}

ParseResult PythonFunctorAdapter::parse(const std::vector<InputValue>& inputs,
                                        const std::vector<FunctorOutput>& outputs,
                                        const FunctorContext& context) {
    const ForkGate::InPython in_python;
    const FunctorCallLock lock;
    const CallReference py_inputs(inputsToPyList(inputs));
    const CallReference py_outputs(outputsToPyList(outputs));
    const CallReference py_context(contextToPy(context));
    return recordFromPython<ParseResult>(
        callMethod(functor_.ptr(), "parse", {py_inputs.get(), py_outputs.get(), py_context.get()}));
}

FormatResult PythonFunctorAdapter::format(const std::vector<InputValue>& inputs,
                                          const FunctorContext& context) {
    const ForkGate::InPython in_python;
    const FunctorCallLock lock;
    const CallReference py_inputs(inputsToPyList(inputs));
    const CallReference py_context(contextToPy(context));
    return recordFromPython<FormatResult>(
        callMethod(functor_.ptr(), "format", {py_inputs.get(), py_context.get()}));
}

FunctorFactory pythonFunctorFactory(py::object functor) {
    std::shared_ptr<IFunctor> adapter = std::make_shared<PythonFunctorAdapter>(std::move(functor));
    return [adapter = std::move(adapter)]() { return adapter; };
}

void registerFunctorInterrupts() {
    py::register_local_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (FunctorInterrupt& interrupt) {
            interrupt.restore();
        }
    });
}

py::list inputsToPyList(const std::vector<InputValue>& inputs) {
    py::list list(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputValue& input = inputs[i];
        py::object item;
        switch (input.index()) {
            case 0: item = fsText(std::get<0>(input)); break;
            case 1: item = py::int_(std::get<1>(input)); break;
            case 2: item = py::float_(std::get<2>(input)); break;
            case 3: item = py::bool_(std::get<3>(input)); break;
            default: throw std::bad_variant_access();
        }
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return list;
}

py::list outputsToPyList(const std::vector<FunctorOutput>& outputs) {
    py::list list(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        py::object item = py::cast(FunctorOutput(outputs[i]));
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return list;
}

py::object contextToPy(const FunctorContext& context) { return py::cast(FunctorContext(context)); }

}  // namespace kovra::python
