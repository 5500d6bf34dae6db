#pragma once

// How much of the calling thread's stack is left. Conversions that recurse
// into nested values, and calls into the core that may come back through a
// functor written in Python, stop while enough is left for the work below
// (the binding library, the interpreter, the core, raising the error),
// whatever size the thread's stack was given (threading.stack_size).

namespace kovra {

// Whether the stack of the calling thread still has room for one more level
// of a recursive conversion. True where the bounds cannot be read.
bool stackRoomLeft();

// Whether it still has room for one more resolver call. A call made inside
// another (a functor calling back into a resolver) must leave room for the
// whole of its own work: the core's walk and the functors it calls, up to
// their next call into a resolver. An outermost call keeps the conversions'
// room, as it always has. True where the bounds cannot be read.
bool stackRoomForCall(bool inside_a_call);

}  // namespace kovra
