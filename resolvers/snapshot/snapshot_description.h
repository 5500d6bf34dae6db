#pragma once

// The snapshot of a schema for a registry as text: its tree's shape, each
// node's core and what was laid out for the walks. Two snapshots of the same
// tree describe alike however they were made, which is what the tests of
// edits compare. Not installed.

#include <string>

#include <kovra/core/export.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

namespace kovra::resolvers {

// Compiles the snapshot when the one kept is out of date, as a call would.
KOVRA_API std::string describeSnapshot(const KovraSchema& schema, core::Registry& registry);

}  // namespace kovra::resolvers
