#pragma once

// What the resolver reads of a schema's tree on every write and compiles
// once per schema: the endpoints below each segment.

#include <cstddef>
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

    // The segments that declare format-update keys, in the order a walk of
    // the whole tree meets them; `after` is the first entry past the
    // segment's own subtree, where the walk goes on when it does not descend.
    struct Prepopulating {
        const KovraSegment* segment;
        std::size_t after;
    };
    std::vector<Prepopulating> prepopulating;
    // False when the walk could not be laid out (a loop, or a tree that
    // shares so many subtrees that it would not fit): the tree is walked.
    bool prepopulating_known = true;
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
