#pragma once

// os.fork() copies only the thread that forks: a core call running on another
// thread at that moment leaves the child with its locks held for good (the
// resolver it was in, the schema it was compiling), and the child's next call
// on them waits forever. So a fork waits, without the interpreter lock, until
// no other thread is inside a core call, and calls that start meanwhile wait
// for the fork to be done.

namespace kovra::python {

// Held for every core call made without the interpreter lock. A call made
// from inside another on the same thread (a functor that resolves again)
// passes straight through.
class ForkGate {
public:
    ForkGate();
    ~ForkGate();
    ForkGate(const ForkGate&) = delete;
    ForkGate& operator=(const ForkGate&) = delete;

private:
    bool entered_;
};

// os.register_at_fork hooks, registered once by bindForkGate. `beforeFork`
// is called with the interpreter lock held and gives it up while it waits.
void beforeFork();
void afterForkInParent();
void afterForkInChild();

}  // namespace kovra::python
