#pragma once

// Cores shared by content: segments with the same own fields, compiled under
// the same mode, share one core, within a schema and across the schemas of a
// registry. A registry of many schemas made from one template then holds one
// copy of what their segments have alike, and calls that go from schema to
// schema read the same memory.

#include <memory>

#include <kovra/core/schema_records.h>

#include "segment_core.h"

namespace kovra::resolvers {

// The core of `def` (frozenCopy) under `mode`: one already made for the same
// fields and mode while it lives, else compiled. Compiles with graphs of a
// source of their own (a caller's loose segments) are not shared.
std::shared_ptr<const SegmentCore> sharedCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs);

}  // namespace kovra::resolvers
