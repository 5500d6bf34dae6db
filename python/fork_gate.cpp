#include "fork_gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pybind11/pybind11.h>

#include "bindings.h"

namespace kovra::python {

namespace {

std::mutex gate_mutex;
// Made anew in a child: the parent's waiters do not exist there.
std::condition_variable* gate_changed = new std::condition_variable;
// Threads inside a core call, and whether a fork waits for them to leave.
// The atomics let a call pass without the mutex while no fork waits.
std::atomic<int> calls_inside{0};
std::atomic<bool> fork_waiting{false};
// Depth of core calls on this thread, and whether the thread counts in
// calls_inside now: the outermost call counts while it runs core code.
thread_local int call_depth = 0;
thread_local bool counted = false;
// Whether the fork under way closed the gate (it does not when the forking
// thread is itself inside a call: it cannot wait for itself, and the threads
// waiting for its call's resolver could not finish).
bool gate_closed = false;

// Counts the thread in; waits first for a fork under way to be done.
void enter() {
    calls_inside.fetch_add(1);
    counted = true;
    if (!fork_waiting.load()) return;
    // A fork waits: step back out and wait until it is done.
    std::unique_lock<std::mutex> lock(gate_mutex);
    if (calls_inside.fetch_sub(1) == 1) gate_changed->notify_all();
    gate_changed->wait(lock, [] { return !fork_waiting.load(); });
    calls_inside.fetch_add(1);
}

void leave() {
    counted = false;
    if (calls_inside.fetch_sub(1) == 1 && fork_waiting.load()) {
        std::lock_guard<std::mutex> lock(gate_mutex);
        gate_changed->notify_all();
    }
}

}  // namespace

ForkGate::ForkGate() : entered_(!counted) {
    ++call_depth;
    if (entered_) enter();
}

ForkGate::~ForkGate() {
    --call_depth;
    if (entered_) leave();
}

ForkGate::InPython::InPython() : stepped_out_(counted) {
    if (stepped_out_) leave();
}

ForkGate::InPython::~InPython() {
    if (stepped_out_) enter();
}

void beforeFork() {
    if (call_depth > 0) return;
    PyThreadState* const state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(gate_mutex);
        fork_waiting.store(true);
        gate_changed->wait(lock, [] { return calls_inside.load() == 0; });
        gate_closed = true;
        // The mutex stays held across the fork, so that the child's copy of
        // it is free once it is released below, in both processes.
        lock.release();
    }
    PyEval_RestoreThread(state);
}

void afterForkInParent() {
    if (!gate_closed) return;
    gate_closed = false;
    fork_waiting.store(false);
    gate_mutex.unlock();
    gate_changed->notify_all();
}

void afterForkInChild() {
    if (!gate_closed) return;
    gate_closed = false;
    // The child's one thread is outside every call; the threads counted as
    // waiting to come in, or in Python, were not copied.
    calls_inside.store(0);
    fork_waiting.store(false);
    gate_changed = new std::condition_variable;
    gate_mutex.unlock();
}

void bindForkGate(py::module_& m) {
    py::module_ os = py::module_::import("os");
    if (!py::hasattr(os, "register_at_fork")) return;
    m.def("_before_fork", &beforeFork);
    m.def("_after_fork_in_parent", &afterForkInParent);
    m.def("_after_fork_in_child", &afterForkInChild);
    os.attr("register_at_fork")(py::arg("before") = m.attr("_before_fork"),
                                py::arg("after_in_parent") = m.attr("_after_fork_in_parent"),
                                py::arg("after_in_child") = m.attr("_after_fork_in_child"));
}

}  // namespace kovra::python
