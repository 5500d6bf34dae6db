#pragma once

// What the resolver reads of a schema's tree on every write and compiles
// once per schema: the endpoints below each segment.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/schema_records.h>

namespace kovra {

struct CompiledSchema {
    // The sorted endpoint names a write can end on at or below each segment
    // of the tree: its own, its branches' and its descendants'.
    std::unordered_map<const KovraSegment*, std::vector<std::string>> endpoints_below;
    // False when the tree loops back on itself: nothing is then known to be
    // out of reach.
    bool endpoints_known = true;
};

namespace resolvers {

// The schema's compiled form, made on its first use. Every thread reads the
// same one; it describes the tree as it was then.
const CompiledSchema& compiledSchema(const KovraSchema& schema);

// Whether a write asking for `requested` can end on an endpoint at or below
// `segment`. A segment the compiled form does not know may.
bool mayEndOn(const CompiledSchema& compiled, const KovraSegment& segment,
              const std::vector<std::string>& requested);

}  // namespace resolvers
}  // namespace kovra
