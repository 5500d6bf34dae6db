#pragma once

// Resolver calls and the edits of schema trees on their own thread. A call
// reads the compiled snapshot it began with, whatever is edited meanwhile
// (record_state.h); the Python module's setters still refuse an edit made on
// a thread while a resolver call runs there, by a functor or segmenter that
// the call runs: such an edit would not be seen by the call that made it,
// only by the calls after it.

#include <kovra/core/export.h>

namespace kovra::core {

// Held by every resolver call for its whole length.
class KOVRA_API ReadingTrees {
public:
    ReadingTrees();
    ~ReadingTrees();
    ReadingTrees(const ReadingTrees&) = delete;
    ReadingTrees& operator=(const ReadingTrees&) = delete;
};

// Whether a resolver call runs on this thread (ReadingTrees).
KOVRA_API bool readingTreesOnThisThread();

}  // namespace kovra::core
