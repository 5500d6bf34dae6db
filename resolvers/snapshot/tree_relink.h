#pragma once

// Compiling a tree again after edits of some of its segments. Only the
// segments that changed (their own fields, or the lists of segments below
// them), the segments new to the tree below them and the segments above them
// get new nodes; every other node, and every core whose fields did not
// change, is taken from the snapshot before. Edits that could make the tree
// loop back on itself (a segment already in the tree listed in a new place)
// are not relinked: the tree is then laid out whole, as are trees that a
// relink would make too deep, so that a refused tree is reported as a whole
// layout reports it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <kovra/core/schema_records.h>

#include "snapshot.h"
#include "tree_compiler.h"

namespace kovra::resolvers {

// What a compile keeps of the live tree for the next one: each live segment
// that has a node, with the segments that list it.
struct TreeIndex {
    struct Entry {
        // Keeps the segment's address its own while it is in the index.
        std::shared_ptr<const KovraSegment> held;
        const CompiledSegment* tree = nullptr;       // its node in the tree
        const CompiledSegment* partition = nullptr;  // its node as a partition
        std::vector<const KovraSegment*> parents;    // each segment whose branches list it, once
        std::vector<const KovraSegment*> owners;     // each segment whose partitions list it, once
        std::uint32_t root_listings = 0;             // how often the schema's roots list it
    };
    std::unordered_map<const KovraSegment*, Entry> live;
    // Nodes made by relinks since the tree was last laid out whole, and the
    // nodes of that layout: the relinks' garbage is cleared by the next whole
    // layout once it matches the tree.
    std::size_t relinked_nodes = 0;
    std::size_t layout_nodes = 0;

    const Entry* find(const KovraSegment* segment) const {
        const auto found = live.find(segment);
        return found == live.end() ? nullptr : &found->second;
    }

    // The index of a tree laid out whole.
    static TreeIndex of(const std::vector<TreeLayout::Laid>& laid, const CompiledLevel& roots);
};

class TreeRelink {
public:
    TreeRelink(const CompiledTree& previous, const TreeIndex& index);
    ~TreeRelink();
    TreeRelink(const TreeRelink&) = delete;
    TreeRelink& operator=(const TreeRelink&) = delete;

    // Under the lock of tree edits: reads each marked segment that the index
    // holds and the segments new to the tree below them, and with `roots` the
    // schema's roots as they stand; `watch` is told of each segment read.
    // False when the edits are not ones a relink makes.
    bool read(const std::vector<const KovraSegment*>& marked, const SegmentList* roots,
              const std::function<void(const KovraSegment&)>& watch);
    // After read: whether the tree stands as it was (every segment read as
    // it was compiled, the roots unchanged).
    bool changesNothing() const;
    // Makes the cores and nodes; null when the tree must be laid out whole.
    std::shared_ptr<const CompiledTree> build(const Graphs& graphs);
    // After build: the index brought up to the new tree.
    void commit(TreeIndex& index);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace kovra::resolvers
