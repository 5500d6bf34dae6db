#pragma once

// os.fork() copies only the thread that forks: a core call running on another
// thread at that moment may leave the child with a lock of the core held for
// good (the schema it was compiling), and the child's next call on it waits
// forever. So a fork waits, without the interpreter lock, until no other
// thread runs core code, and calls that start meanwhile wait for the fork to
// be done. A call that has called into Python (a functor) does not hold the
// fork up while it is there: the core holds no lock across a call into
// Python, and a thread in Python may wait for a lock of Python's own that the
// forking thread holds (the logging module takes its lock before a fork).

namespace kovra::python {

// Held for every core call made without the interpreter lock. A call made
// from inside another on the same thread (a functor that resolves again)
// passes straight through, unless the call it runs in stepped out into Python.
class ForkGate {
public:
    ForkGate();
    ~ForkGate();
    ForkGate(const ForkGate&) = delete;
    ForkGate& operator=(const ForkGate&) = delete;

    // Held by the core's calls into Python, before the interpreter lock is
    // asked for: a fork may go ahead meanwhile. Coming back waits, without
    // the interpreter lock, for a fork under way to be done.
    class InPython {
    public:
        InPython();
        ~InPython();
        InPython(const InPython&) = delete;
        InPython& operator=(const InPython&) = delete;

    private:
        bool stepped_out_;
    };

private:
    bool entered_;
};

// os.register_at_fork hooks, registered once by bindForkGate. `beforeFork`
// is called with the interpreter lock held and gives it up while it waits.
void beforeFork();
void afterForkInParent();
void afterForkInChild();

}  // namespace kovra::python
