#pragma once

// Edits of schema trees that a resolver is told of. A resolver compiles each
// schema's tree once (resolvers/compiled_schema.h) and cannot see for itself
// that the tree changed; it compiles it afresh when this count has moved
// since. The Python module counts every write through a setter of a schema,
// segment or configuration record, and Registry::cacheSchema counts every
// schema stored, so that a caller in C++, who assigns fields directly, stores
// the schema again to have the change seen.

#include <cstdint>

#include <kovra/core/export.h>

namespace kovra::core {

// Called after the edit is made: a resolver that reads the new count then
// reads the edited tree.
KOVRA_API void countSchemaEdit();

// The edits counted so far.
KOVRA_API std::uint64_t schemaEditCount();

// Held by every resolver call for its whole length: while one runs on a
// thread, that thread is reading schema trees (a call holds references into
// the segments, rules and lists it walks). The Python module refuses an edit
// made on such a thread, by a functor or segmenter that the call runs, since
// the edit would free what the call goes on reading.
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
