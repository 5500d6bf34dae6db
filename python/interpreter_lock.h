#pragma once

// Core calls made without the interpreter lock. The lock is taken back by an
// explicit call on every way out, never in a destructor: while the
// interpreter finalises, CPython ends a thread that asks for the lock with
// pthread_exit, and the forced unwinding that follows must be able to leave
// through here. A destructor cannot unwind; the program would abort instead,
// losing what it had not flushed.

#include <exception>
#include <type_traits>

#include <pybind11/pybind11.h>

#include "fork_gate.h"

namespace kovra::python {

// Inside a catch (...) handler: whether what is being handled is the forced
// unwinding of an ending thread (glibc's abi::__forced_unwind) rather than a
// C++ exception. It is a foreign exception, which std::current_exception
// cannot hold. (Catching abi::__forced_unwind& by name binds a reference to
// no object, which the undefined-behaviour sanitizer refuses.)
inline bool isForcedUnwind() { return !std::current_exception(); }

// Runs `call` without the interpreter lock and returns its result. The
// caller holds the lock, and holds it again when this returns or throws,
// unless the thread is being ended: that unwinding leaves without it. A fork
// on another thread waits for the call (ForkGate), which leaves the gate
// before it asks for the lock again.
template <class Call>
auto withoutInterpreterLock(Call&& call) -> decltype(call()) {
    PyThreadState* const state = PyEval_SaveThread();
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            {
                const ForkGate gate;
                call();
            }
            PyEval_RestoreThread(state);
        } else {
            decltype(call()) result = [&]() -> decltype(call()) {
                const ForkGate gate;
                return call();
            }();
            PyEval_RestoreThread(state);
            return result;
        }
    } catch (...) {
        if (!isForcedUnwind()) PyEval_RestoreThread(state);
        throw;
    }
}

// A bound method of the core run without the interpreter lock: its
// arguments are converted before, its result after. `&Unlocked<&C::f>::call`
// binds as `&C::f` does.
template <auto Method, class = decltype(Method)>
struct Unlocked;

template <auto Method, class R, class C, class... Args>
struct Unlocked<Method, R (C::*)(Args...)> {
    static R call(C& self, Args... args) {
        return withoutInterpreterLock([&]() -> R { return (self.*Method)(static_cast<Args&&>(args)...); });
    }
};

template <auto Method, class R, class C, class... Args>
struct Unlocked<Method, R (C::*)(Args...) const> {
    static R call(const C& self, Args... args) {
        return withoutInterpreterLock([&]() -> R { return (self.*Method)(static_cast<Args&&>(args)...); });
    }
};

}  // namespace kovra::python
