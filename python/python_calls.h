#pragma once

// Calls from core code into Python (functors, the Python overrides of the
// interfaces). While the interpreter finalises, CPython ends a thread that
// asks for the interpreter lock with pthread_exit; a daemon thread inside
// such a call unwinds through here without the lock, over an interpreter
// that may be gone. Nothing here gives the lock back or drops a reference
// unless this thread holds the lock, and that is told by the thread state
// that holds it, not by the interpreter's per-thread key, which finalising
// deletes (after which PyGILState_Check answers yes on any thread).

#include <initializer_list>

#include <pybind11/pybind11.h>

namespace kovra::python {

namespace py = pybind11;

// Whether Python may still be entered from this thread: while the
// interpreter finalises, only by the thread that holds the lock.
bool interpreterUsable();

// The interpreter lock for one call into Python, taken whether or not the
// calling thread holds it already. The destructor gives it back only while
// this thread holds it.
class PythonCallLock {
public:
    PythonCallLock();
    ~PythonCallLock();
    PythonCallLock(const PythonCallLock&) = delete;
    PythonCallLock& operator=(const PythonCallLock&) = delete;

private:
    PyGILState_STATE state_ = PyGILState_UNLOCKED;
    PyThreadState* own_ = nullptr;
    PyThreadState* outer_ = nullptr;
};

// A reference held across a call into Python, made and used under a
// PythonCallLock and dropped only while this thread holds the lock; an
// ending thread abandons it, as CPython does.
class CallReference {
public:
    explicit CallReference(PyObject* stolen) : object_(stolen) {}
    explicit CallReference(py::object&& object) : object_(object.release().ptr()) {}
    ~CallReference();
    CallReference(const CallReference&) = delete;
    CallReference& operator=(const CallReference&) = delete;

    PyObject* get() const { return object_; }

private:
    PyObject* object_;
};

// The pending Python error as the exception the core gets: the binding
// library's error for an Exception, which the evaluator turns into a failed
// result, or a FunctorInterrupt for any other BaseException.
[[noreturn]] void throwPythonError();

// `callable` called with `arguments`, under a PythonCallLock; its result.
py::object callPython(PyObject* callable, std::initializer_list<PyObject*> arguments);

}  // namespace kovra::python
