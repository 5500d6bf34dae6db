#pragma once

// Laying out the nodes of a whole tree from its live segments: each segment
// once, a segment listed in two places being one node, so that a tree that
// loops back on itself is a loop of nodes too. The layout reads the live tree
// (under the lock of tree edits when it may be edited meanwhile); the cores it
// cannot take from an earlier compile are made afterwards, without the lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "snapshot.h"

namespace kovra::resolvers {

using SegmentList = std::vector<std::shared_ptr<KovraSegment>>;

// Where a layout finds the cores of an earlier compile, and whom it tells
// of each live segment it reads.
class KeptCores {
public:
    virtual ~KeptCores() = default;
    // The core compiled before for `live` in that role, or null; `marked`
    // tells whether the segment was edited since, when its fields are then
    // compared with the core's before it is taken.
    virtual const std::shared_ptr<const SegmentCore>* kept(const KovraSegment& live, bool partition,
                                                           bool& marked) const = 0;
    // Called once for each live segment the layout reads, while it reads it.
    virtual void read(const KovraSegment& live) const = 0;
};

class TreeLayout {
public:
    // The nodes go into `arena`; cores come from `kept` (or none).
    TreeLayout(NodeArena& arena, const CoreMode& tree_mode, const CoreMode& partition_mode, const KeptCores* kept,
               std::size_t expected_segments = 0);
    ~TreeLayout();
    TreeLayout(const TreeLayout&) = delete;
    TreeLayout& operator=(const TreeLayout&) = delete;

    // The compiled list; with `subtrees`, each of its segments' subtrees too.
    // Refused trees are compiled as far as a walk can go, and fault() says
    // why they are refused.
    CompiledLevel level(const SegmentList& list, bool subtrees);
    // One segment alone, with its partitions; or as a partition.
    CompiledSegment& single(const std::shared_ptr<KovraSegment>& segment);
    CompiledSegment& partitionNode(const std::shared_ptr<KovraSegment>& segment);

    // Makes the cores that could not be taken, then fills what depends on
    // them in the lists laid out since the last call: their deprecated
    // children and, with `bits` (which receives the bit of each endpoint
    // name), the nodes' masks and what the compiler keeps of them.
    void finish(const Graphs& graphs, std::unordered_map<std::string, std::size_t>* bits);
    void fillLevel(CompiledLevel& level);

    // Why the tree is refused, or empty; whether its endpoints are known.
    const std::string& fault() const;
    bool endpointsKnown() const;

    // Each live segment laid out, with its nodes (null for a role it has not)
    // and the handle that kept it alive; read after finish().
    struct Laid {
        std::shared_ptr<const KovraSegment> live;
        const CompiledSegment* tree = nullptr;
        const CompiledSegment* partition = nullptr;
    };
    std::vector<Laid> laid() const;
    // The live segments whose cores were made anew (the rest were taken).
    const std::vector<const KovraSegment*>& madeAnew() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Lays out the walk of pre-population over a tree without loops; false when
// it grows beyond any real schema (subtrees shared over and over).
bool layOutPrepopulation(const CompiledLevel& roots, std::vector<CompiledTree::Prepopulating>& out);

// Fills the deprecated children of a level from its segments' cores.
void fillDeprecatedChildren(CompiledLevel& level);

// Segments given by a caller who drives single steps, compiled as they stand
// now, with their subtrees (`with_subtrees`) or alone; nothing is kept
// beyond the object. `config` and `aliases` are the schema's (or none); a
// null `graphs` takes the registry's shared graphs.
class LooseSegments {
public:
    LooseSegments(const KovraConfig& config, const std::map<std::string, std::string>& aliases,
                  core::Registry& registry, GraphSource graphs, void* graph_owner);
    LooseSegments(const LooseSegments&) = delete;
    LooseSegments& operator=(const LooseSegments&) = delete;
    ~LooseSegments();

    // The compiled list; its segments live as long as this object.
    const CompiledLevel& level(const std::vector<std::shared_ptr<KovraSegment>>& list, bool with_subtrees);
    // One segment, with its partitions but not its branches' segments.
    const CompiledSegment& segment(const KovraSegment& live);
    // One segment as a partition (a case-sensitive pattern unless "(?i)").
    const CompiledSegment& partition(const KovraSegment& live);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kovra::resolvers
