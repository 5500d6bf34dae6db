#pragma once

// How many snapshots and segments the resolver has compiled in this process,
// for the tests that show what an edit makes compile again. Not installed.

#include <cstdint>

#include <kovra/core/export.h>

namespace kovra::resolvers {

// Snapshots of schemas compiled so far.
KOVRA_API std::uint64_t snapshotCompileCount();
// Segments whose pattern and rules were compiled so far (by snapshots, or for
// a caller's own segments): a segment a snapshot compiles again unedited is
// not counted.
KOVRA_API std::uint64_t segmentCompileCount();

}  // namespace kovra::resolvers
