#pragma once

// How much compiling the resolver has done in this process, for the tests
// that show what an edit makes compile again. Not installed.

#include <cstddef>
#include <cstdint>

#include <kovra/core/export.h>

namespace kovra::resolvers {

// Snapshots of schemas compiled so far.
KOVRA_API std::uint64_t snapshotCompileCount();
// Segments whose pattern and rules were compiled so far (by snapshots, or for
// a caller's own segments): a segment a snapshot compiles again unedited is
// not counted.
KOVRA_API std::uint64_t segmentCompileCount();
// Entries of the tables that share compiled patterns, rule graphs and
// segment cores between snapshots, freed ones not yet swept out included.
KOVRA_API std::size_t sharedPatternEntries();
KOVRA_API std::size_t sharedGraphEntries();
KOVRA_API std::size_t sharedCoreEntries();

// Called by every snapshot compile once it has read the live tree and before
// it compiles what it read (null for none): a test stores a schema there to
// show that a store landing during a compile is not lost.
KOVRA_API void setSnapshotCompileHook(void (*hook)());

}  // namespace kovra::resolvers
