#pragma once

// How much compiling the resolver has done in this process and what its
// tables of shared compiled parts hold, for tests. Not installed.

#include <cstddef>

#include <kovra/core/export.h>

#include "compile_counts.h"

namespace kovra::resolvers {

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
