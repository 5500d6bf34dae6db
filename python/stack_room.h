#pragma once

// How much of the calling thread's stack is left. Conversions that recurse
// into nested values stop while enough is left for the work below the last
// level (the binding library, the interpreter, raising the error), whatever
// size the thread's stack was given (threading.stack_size).

namespace kovra {

// Whether the stack of the calling thread still has room for one more level
// of a recursive conversion. True where the bounds cannot be read.
bool stackRoomLeft();

}  // namespace kovra
