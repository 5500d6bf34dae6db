#pragma once

// A schema compiled for the resolver: an immutable snapshot that owns all a
// call reads of the schema, so that a call never reads the schema's live
// tree. Each segment is compiled into a node that holds its core (its own
// fields frozen, its pattern and rules compiled); the lists of the tree become
// lists of nodes; the endpoints below each segment, the children that stand in
// for deprecated segments and the walk of context pre-population are laid out
// once. A snapshot is shared read-only by every resolver and thread of the
// registry it was compiled for, and a call holds the one it began with until
// it ends. Snapshots made one after the other share the nodes and cores that
// did not change between them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "endpoint_bits.h"
#include "segment_core.h"

namespace kovra {

namespace resolvers {

// A set of a schema's endpoint names, one bit per name.
using EndpointMask = std::vector<std::uint64_t>;

struct CompiledSegment;

// A compiled list of the tree (the roots, or a branch's children), in the
// list's order, with null where the list holds no segment.
struct CompiledLevel {
    std::vector<const CompiledSegment*> segments;
    // The children of the list's deprecated segments, in order: without
    // deprecated segments, the walk tries them after the list's own.
    std::vector<const CompiledSegment*> deprecated_children;

    bool empty() const { return segments.empty(); }
    std::size_t size() const { return segments.size(); }
};

struct CompiledBranch {
    std::string key;  // "" for the default children
    CompiledLevel level;
};

// A segment in the shape of its tree, with its core.
struct CompiledSegment {
    std::shared_ptr<const SegmentCore> core;
    // Its branches in key order: the default children, when the segment has
    // that key, first.
    std::vector<CompiledBranch> branches;
    std::vector<const CompiledSegment*> partitions;  // null where the list holds none
    // The endpoints a write can end on at or below the segment: its own, its
    // branches' and its descendants'.
    EndpointMask endpoint_mask;

    // What the compiler keeps to make the next snapshot from this one; calls
    // read none of it. `source` is the live segment it was compiled from,
    // never read through.
    const KovraSegment* source = nullptr;
    // Segments on the longest route down from it, itself included.
    std::uint32_t height = 1;
    // The segments a walk of its subtree meets, each once per route to it
    // (capped at kRoutesCap).
    std::uint32_t routes = 1;
    // Whether it or a segment below it declares format-update keys.
    bool prepopulates = false;

    static constexpr std::uint32_t kRoutesCap = 1u << 30;

    // The default children, or null when it has no such branch.
    const CompiledLevel* defaults() const {
        return !branches.empty() && branches.front().key.empty() ? &branches.front().level : nullptr;
    }
    // The branch of that key, or null.
    const CompiledBranch* branch(const std::string& key) const;
    // Whether no branch holds a segment.
    bool endsItsTree() const {
        for (const auto& entry : branches)
            if (!entry.level.empty()) return false;
        return true;
    }
};

// The nodes one compile made. A tree points into the arena of the compile
// that made it and into those of the compiles before it, back to the last
// one that laid the tree out whole.
struct NodeArena {
    std::deque<CompiledSegment> nodes;
    std::shared_ptr<const NodeArena> before;
    std::size_t chain = 1;  // arenas from this one back to the whole layout
};

// The shape of a schema's tree, compiled.
struct CompiledTree {
    CompiledLevel roots;
    // The bit of each endpoint name in the masks.
    std::shared_ptr<const EndpointBits> endpoint_bits;
    // False when the tree loops back on itself or goes too deep: nothing is
    // then known to be out of reach of a segment.
    bool endpoints_known = true;
    // Why the tree is not walked (see tree_refusal.h), or empty.
    std::string tree_fault;

    // The segments that declare format-update keys, in the order a walk of
    // the whole tree meets them; `after` is the first entry past the
    // segment's own subtree, where the walk goes on when it does not descend.
    struct Prepopulating {
        const CompiledSegment* segment;
        std::size_t after;
    };
    std::vector<Prepopulating> prepopulating;
    // False when the walk could not be laid out (a loop, or a tree that
    // shares so many subtrees that it would not fit): the tree is walked.
    bool prepopulating_known = true;

    std::shared_ptr<const NodeArena> nodes;
    // How the cores of its segments, and of its partitions, were compiled.
    CoreMode tree_mode;
    CoreMode partition_mode;
};

// The endpoints of the schema that a write asking for `requested` may end
// on: each name itself and, for a dotted one, its last part (see
// endpointMatches).
EndpointMask requestedEndpoints(const CompiledTree& tree, const std::vector<std::string>& requested);
// requestedEndpoints written into `mask`, which keeps its storage.
void requestedEndpointsInto(const CompiledTree& tree, const std::vector<std::string>& requested,
                            EndpointMask& mask);

// Whether a write asking for the `requested` endpoints can end on one at or
// below the segment compiled as `compiled`.
inline bool mayEndOn(const CompiledSegment& compiled, const EndpointMask& requested) {
    for (std::size_t n = 0; n < requested.size() && n < compiled.endpoint_mask.size(); ++n)
        if (requested[n] & compiled.endpoint_mask[n]) return true;
    return false;
}

inline void setEndpointBit(EndpointMask& mask, std::size_t bit) { mask[bit / 64] |= std::uint64_t{1} << (bit % 64); }

}  // namespace resolvers

// The snapshot of one schema for one registry.
struct CompiledSchema {
    // The slot's generation it was compiled at, and the registry's functors.
    std::uint64_t generation = 0;
    std::uint64_t functor_version = 0;
    const core::Registry* registry = nullptr;

    // The schema's own fields, as they stood: of its metadata, the fields a
    // call reads (not the endpoint table, the filters or the functor uids).
    // Snapshots made one after the other share them while they stand.
    std::shared_ptr<const KovraSchemaInfo> info;
    std::shared_ptr<const KovraConfig> config;
    std::shared_ptr<const std::map<std::string, AnyMap>> templates;

    std::shared_ptr<const resolvers::CompiledTree> tree;
};

}  // namespace kovra
