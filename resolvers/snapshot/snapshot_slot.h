#pragma once

// Publishing a schema's snapshot for a registry. The snapshot a call finds is
// the one kept, unless a record it read was marked since (an edit through a
// setter, or the schema stored again), or the registry's functors changed;
// then one is made from the one kept: a tree that only had some segments
// edited is relinked there, any other laid out whole, and every core whose
// segment is not marked, or is marked with its fields as they were, is taken
// as it is.

#include <cstdint>
#include <memory>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "../../core/record_readers.h"
#include "snapshot.h"

namespace kovra::resolvers {

std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry);
// The same with the schema's slot for the registry (core::snapshotSlot).
std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry,
                                                     const std::shared_ptr<kovra::detail::SnapshotSlot>& slot);

}  // namespace kovra::resolvers
