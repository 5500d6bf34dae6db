/*
 * Rebuilds a compiled tree after some live segments were edited, making new nodes only for what
 * changed and for every segment above it, and pointing the rest at the previous tree's nodes.
 * TreeIndex::of maps each live segment to its nodes, the segments that list it as a child or
 * partition, and its root listings. TreeRelink::read gathers the marked segments and any segments
 * new to the tree, and gives up (false) when a change could not be relinked this way. build then
 * makes cores, partition nodes and tree nodes, children before parents, into a new arena chained
 * to the old one. commit writes the new nodes and links into an index and drops segments no list
 * holds any more.
 */
#include "tree_relink.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "segment_fields.h"
#include "shared_cores.h"
#include "tree_refusal.h"

namespace kovra::resolvers {
namespace {

using Links = std::vector<std::pair<std::string, SegmentList>>;

// A null child node maps to a null source, so a null entry in the live list matches a null entry
// in the node.
const KovraSegment* sourceOf(const CompiledSegment* node) { return node ? node->source : nullptr; }

// Whether the live segment lists the segments the node was compiled with.
bool sameLinks(const KovraSegment& live, const CompiledSegment& node) {
    // Differing branch or partition counts settle it at once; otherwise branches are compared
    // pairwise in order, by key, by child count and by the identity of each child, and partitions
    // by identity only.
    if (live.branches.size() != node.branches.size() || live.partitions.size() != node.partitions.size())
        return false;
    // Walks the node's branches in step with the live ones; the size check above keeps this
    // iterator in range.
    auto branch = node.branches.begin();
    for (const auto& [key, children] : live.branches) {
        if (branch->key != key || branch->level.segments.size() != children.size()) return false;
        for (std::size_t n = 0; n < children.size(); ++n)
            if (sourceOf(branch->level.segments[n]) != children[n].get()) return false;
        ++branch;
    }
    for (std::size_t n = 0; n < live.partitions.size(); ++n)
        if (sourceOf(node.partitions[n]) != live.partitions[n].get()) return false;
    return true;
}

// Keeps parent and owner lists free of duplicates, by a linear search.
void addOnce(std::vector<const KovraSegment*>& list, const KovraSegment* segment) {
    if (std::find(list.begin(), list.end(), segment) == list.end()) list.push_back(segment);
}

// Removes every occurrence, though addOnce keeps at most one.
void removeFrom(std::vector<const KovraSegment*>& list, const KovraSegment* segment) {
    list.erase(std::remove(list.begin(), list.end(), segment), list.end());
}

// Distinct segments in the order first met. A short list is searched, a
// long one (a folder of thousands of siblings) is hashed as well, so that
// telling what a list holds never costs its square.
class DistinctSegments {
public:
    // Null segments and repeats are ignored, so the list keeps each segment once, in the order
    // first added.
    void add(const KovraSegment* segment) {
        if (!segment || contains(segment)) return;
        list_.push_back(segment);
        // Once hashing has begun, each new segment goes into the set too; until then, the add that
        // takes the list past kSearched (the 33rd distinct segment) copies the whole list into the
        // set in one go.
        if (!hashed_.empty())
            hashed_.insert(segment);
        else if (list_.size() > kSearched)
            hashed_.insert(list_.begin(), list_.end());
    }
    // An empty set means the list is still short enough to search, so the set is never queried
    // before it holds every member.
    bool contains(const KovraSegment* segment) const {
        if (hashed_.empty()) return std::find(list_.begin(), list_.end(), segment) != list_.end();
        return hashed_.count(segment) > 0;
    }
    std::vector<const KovraSegment*>::const_iterator begin() const { return list_.begin(); }
    std::vector<const KovraSegment*>::const_iterator end() const { return list_.end(); }

private:
    // Lists up to this size are searched linearly, longer ones are hashed.
    static constexpr std::size_t kSearched = 32;
    std::vector<const KovraSegment*> list_;
    std::unordered_set<const KovraSegment*> hashed_;
};

// The distinct segments a node lists in its branches, and as partitions.
DistinctSegments childrenOf(const CompiledSegment& node) {
    // A child listed in several branches, or several times in one, counts once; null children are
    // skipped.
    DistinctSegments children;
    for (const auto& branch : node.branches)
        for (const CompiledSegment* child : branch.level.segments)
            if (child) children.add(child->source);
    return children;
}
DistinctSegments partitionsOf(const CompiledSegment& node) {
    DistinctSegments partitions;
    for (const CompiledSegment* partition : node.partitions)
        if (partition) partitions.add(partition->source);
    return partitions;
}

}  // namespace

// Builds the index in two passes: first an entry per laid segment with its nodes, so that the
// second pass can add parent and owner links between segments; only tree nodes list children and
// partitions, so a partition-only segment adds no links.
TreeIndex TreeIndex::of(const std::vector<TreeLayout::Laid>& laid, const CompiledLevel& roots) {
    TreeIndex index;
    index.live.reserve(laid.size());
    for (const auto& entry : laid) {
        // operator[] makes the entry; a segment laid out twice would overwrite its earlier nodes.
        Entry& made = index.live[entry.live.get()];
        made.held = entry.live;
        made.tree = entry.tree;
        made.partition = entry.partition;
        // Counts nodes, not segments: a segment with both roles adds 2.
        index.layout_nodes += (entry.tree ? 1 : 0) + (entry.partition ? 1 : 0);
    }
    for (const auto& entry : laid) {
        if (!entry.tree) continue;
        // A child or partition never laid out still gets an entry here, holding only its parents
        // or owners.
        for (const KovraSegment* child : childrenOf(*entry.tree)) addOnce(index.live[child].parents, entry.live.get());
        for (const KovraSegment* partition : partitionsOf(*entry.tree))
            addOnce(index.live[partition].owners, entry.live.get());
    }
    // Counts listings, so a segment listed twice among the roots has root_listings 2 and leaves
    // the roots only once both are gone.
    for (const CompiledSegment* root : roots.segments)
        if (root) ++index.live[root->source].root_listings;
    return index;
}

// A live segment the relink read.
struct Read {
    std::shared_ptr<KovraSegment> live;
    const TreeIndex::Entry* entry = nullptr;  // null: new to the tree
    // Set for a new segment and for an indexed one whose own fields differ from its node's core,
    // and only then does build make a new core for it.
    std::optional<KovraSegment> fields;       // its own fields, when they changed or it is new
    bool relinked = false;                    // its lists below were read: they changed, or it is new
    // Copies of the live lists, taken when relinked is set, so build works from what was read
    // rather than from the live segment.
    Links branches;
    SegmentList partitions;
    bool tree_role = false;       // it has a node in the tree
    bool partition_role = false;  // it has a node as a partition
    // Filled by build for each role the segment has, either made anew or taken from its previous
    // node.
    std::shared_ptr<const SegmentCore> tree_core, partition_core;
};

// Holds everything between read, build and commit: the segments read, the roots when changed, and
// the nodes build makes. It refers to the previous tree and index, so both must outlive it.
struct TreeRelink::State {
    State(const CompiledTree& previous_tree, const TreeIndex& tree_index)
        : previous(previous_tree), index(tree_index) {}

    const CompiledTree& previous;
    const TreeIndex& index;
    std::unordered_map<const KovraSegment*, Read> reads;
    std::optional<SegmentList> roots;  // the roots as they stand, when they changed
    // Used as a stack: readFresh pushes, readAll pops and reads the lists below each one.
    std::vector<const KovraSegment*> fresh;  // new to the tree, still to read below
    // Set only during TreeRelink::read; readFresh, readPartition and readAll call it for each
    // segment they read.
    const std::function<void(const KovraSegment&)>* watch = nullptr;

    // What build makes.
    std::shared_ptr<NodeArena> arena;
    // Keyed by live segment; treeNode and partitionNode look here first and fall back to the
    // index.
    std::unordered_map<const KovraSegment*, const CompiledSegment*> made_tree, made_partition;

    // The branch pairs copied into a vector, in the order the live segment lists them.
    static Links copyLinks(const KovraSegment& live) { return Links(live.branches.begin(), live.branches.end()); }

    // A segment new to the tree, met through a list of a segment read.
    bool readFresh(const std::shared_ptr<KovraSegment>& segment) {
        // Listed twice among the new ones: it may loop.
        if (reads.count(segment.get())) return false;
        // A segment seen twice among the new ones, or already read for any reason, makes readFresh
        // fail and so the whole relink give up, since it could be shared or loop back; otherwise
        // it gets a new tree role, a full copy of its fields and lists, and a place on the fresh
        // stack.
        Read& read = reads[segment.get()];
        read.live = segment;
        read.fields = frozenCopy(*segment);
        read.relinked = true;
        read.branches = copyLinks(*segment);
        read.partitions = segment->partitions;
        read.tree_role = true;
        (*watch)(*segment);
        fresh.push_back(segment.get());
        return true;
    }

    // A segment listed as a partition by a segment read.
    void readPartition(const std::shared_ptr<KovraSegment>& segment) {
        // A segment already in the index that has a partition node needs nothing; one with only a
        // tree node gains the partition role, keeping its tree role and the fields already
        // recorded if readAll read it too.
        if (const TreeIndex::Entry* entry = index.find(segment.get())) {
            if (entry->partition) return;
            // try_emplace keeps an earlier read of the same segment (from readAll as marked) and
            // only adds the role.
            auto [place, made] = reads.try_emplace(segment.get());
            Read& read = place->second;
            if (made) {
                read.live = segment;
                read.entry = entry;
                read.tree_role = entry->tree != nullptr;
            }
            read.partition_role = true;
            return;
        }
        // Not in the index: a new segment, recorded with a copy of its fields so build can make a
        // partition core; it gets no tree role unless read as a child too.
        auto [place, made] = reads.try_emplace(segment.get());
        Read& read = place->second;
        if (made) {
            read.live = segment;
            // The fields are frozen on the first read only; a second listing just sets the role
            // again.
            read.fields = frozenCopy(*segment);
            (*watch)(*segment);
        }
        read.partition_role = true;
    }

    // The lists below a read segment: children it did not list before are
    // new to the tree, or the relink gives up.
    bool readBelow(Read& read) {
        // Children already listed by the previous node need nothing. Any other child must be new
        // to the whole tree: a child found in the index was moved from elsewhere, and a child
        // already read could loop, so either makes the relink give up.
        DistinctSegments before;
        if (read.entry && read.entry->tree) before = childrenOf(*read.entry->tree);
        for (const auto& [key, children] : read.branches)
            for (const auto& child : children) {
                if (!child || before.contains(child.get())) continue;
                // For example, a segment that was a child of A and is now listed by B as well is
                // in the index, so the relink gives up.
                if (index.find(child.get()) || !readFresh(child)) return false;
            }
        for (const auto& partition : read.partitions)
            if (partition) readPartition(partition);
        return true;
    }

    // Reads in a fixed order: first the marked segments' own fields and links, then the roots,
    // then below each relinked segment, and finally below every new segment found meanwhile,
    // including those found while draining. It returns false as soon as any step gives up, leaving
    // the reads partial.
    bool readAll(const std::vector<const KovraSegment*>& marked, const SegmentList* live_roots) {
        std::vector<const KovraSegment*> relinked;
        for (const KovraSegment* segment : marked) {
            const TreeIndex::Entry* entry = index.find(segment);
            // Segments not in the index are not in the tree and are skipped; a segment marked
            // twice is read once.
            if (!entry || reads.count(segment)) continue;
            Read& read = reads[segment];
            // The index holds a const handle; the read keeps a mutable one, as readFresh does for
            // new segments.
            read.live = std::const_pointer_cast<KovraSegment>(entry->held);
            read.entry = entry;
            read.tree_role = entry->tree != nullptr;
            read.partition_role = entry->partition != nullptr;
            (*watch)(*segment);
            // A partition-only segment has no tree node, so its fields are compared with its
            // partition core instead.
            const CompiledSegment& node = entry->tree ? *entry->tree : *entry->partition;
            if (!sameOwnFields(*segment, node.core->def)) read.fields = frozenCopy(*segment);
            // Only a tree node has branches and partitions to compare; a partition-only segment is
            // never relinked.
            if (entry->tree && !sameLinks(*segment, *entry->tree)) {
                read.relinked = true;
                read.branches = copyLinks(*segment);
                read.partitions = segment->partitions;
                relinked.push_back(segment);
            }
        }
        // The roots count as changed when their length differs or any position now holds a
        // different segment, so reordering the same roots counts as a change.
        if (live_roots) {
            std::vector<const KovraSegment*> before;
            for (const CompiledSegment* root : previous.roots.segments) before.push_back(sourceOf(root));
            bool same = before.size() == live_roots->size();
            for (std::size_t n = 0; same && n < before.size(); ++n) same = before[n] == (*live_roots)[n].get();
            if (!same) {
                roots = *live_roots;
                DistinctSegments listed;
                for (const KovraSegment* root : before) listed.add(root);
                for (const auto& root : *roots) {
                    if (!root || listed.contains(root.get())) continue;
                    // A newly listed root must be new to the tree: promoting a segment that
                    // already has a place in it is not relinked, and the relink gives up.
                    if (index.find(root.get()) || !readFresh(root)) return false;
                }
            }
        }
        // Runs after the roots are read, so a child that is also a new root is already in reads
        // and makes readFresh fail.
        for (const KovraSegment* segment : relinked)
            if (!readBelow(reads.at(segment))) return false;
        // Draining may push more segments as new ones list new children, so the loop runs until no
        // new segment is left unread.
        while (!fresh.empty()) {
            const KovraSegment* segment = fresh.back();
            fresh.pop_back();
            if (!readBelow(reads.at(segment))) return false;
        }
        return true;
    }

    // The node a live segment has in the new tree.
    const CompiledSegment* treeNode(const KovraSegment* segment) const {
        if (!segment) return nullptr;
        // A segment renewed by build has its new node; any other must be in the index, or find
        // returns null and the lookup fails.
        if (const auto made = made_tree.find(segment); made != made_tree.end()) return made->second;
        return index.find(segment)->tree;
    }
    const CompiledSegment* partitionNode(const KovraSegment* segment) const {
        if (!segment) return nullptr;
        if (const auto made = made_partition.find(segment); made != made_partition.end()) return made->second;
        return index.find(segment)->partition;
    }

    // Returns null when a renewed node or a root is deeper than kMaxTreeDepth. Otherwise it
    // returns a tree that shares every unchanged node with the previous one.
    std::shared_ptr<const CompiledTree> build(const Graphs& graphs) {
        // Cores: made for the segments whose fields changed or that take a
        // new role, taken from their nodes otherwise.
        for (auto& [segment, read] : reads) {
            const TreeIndex::Entry* entry = read.entry;
            // A segment without changed fields has an entry with a tree node, because readFresh
            // always copies fields, so entry is not dereferenced for new segments here.
            if (read.tree_role) {
                if (read.fields)
                    read.tree_core = sharedCore(*read.fields, previous.tree_mode, graphs);
                else
                    read.tree_core = entry->tree->core;
            }
            // A segment taking the partition role for the first time, with unchanged fields, gets
            // a partition core made from its tree core's definition.
            if (read.partition_role) {
                if (read.fields)
                    read.partition_core = sharedCore(*read.fields, previous.partition_mode, graphs);
                else if (entry->partition)
                    read.partition_core = entry->partition->core;
                else
                    read.partition_core = sharedCore(entry->tree->core->def, previous.partition_mode, graphs);
            }
        }
        // The new arena keeps the previous one alive through before, since the new nodes point at
        // old ones; chain counts how many arenas are linked, 1 for the first.
        arena = std::make_shared<NodeArena>();
        const auto& kept_arena = previous.nodes;
        arena->before = kept_arena;
        arena->chain = kept_arena ? kept_arena->chain + 1 : 1;

        // Partition nodes first: they have no children.
        std::vector<const KovraSegment*> owners;
        for (auto& [segment, read] : reads) {
            // Skips only segments whose existing partition node can stay: same fields, and already
            // a partition.
            if (!read.partition_role || (read.entry && read.entry->partition && !read.fields)) continue;
            CompiledSegment& node = arena->nodes.emplace_back();
            node.source = segment;
            node.core = read.partition_core;
            made_partition[segment] = &node;
            // Owners listed in the index still point at the old partition node, so they must be
            // renewed too; owners of new partitions are relinked readers, renewed anyway.
            if (read.entry)
                for (const KovraSegment* owner : read.entry->owners) owners.push_back(owner);
        }

        // The segments whose tree nodes are made anew: those read that
        // changed, the owners of new partition nodes, and every segment above.
        std::unordered_set<const KovraSegment*> renewed;
        // renewed collects each segment once; climbing is the worklist for going up through
        // parents in the index.
        std::vector<const KovraSegment*> climbing;
        const auto renew = [&](const KovraSegment* segment) {
            if (renewed.insert(segment).second) climbing.push_back(segment);
        };
        for (const auto& [segment, read] : reads)
            if (read.tree_role && (read.fields || read.relinked || !read.entry)) renew(segment);
        for (const KovraSegment* owner : owners) renew(owner);
        // Every ancestor is renewed, because a parent's node points at its children's nodes and
        // aggregates their masks, heights and routes; new segments have no index entry and stop
        // the climb, their parents already renewed as readers.
        while (!climbing.empty()) {
            const KovraSegment* segment = climbing.back();
            climbing.pop_back();
            if (const TreeIndex::Entry* entry = index.find(segment))
                for (const KovraSegment* parent : entry->parents) renew(parent);
        }

        // Endpoint names new to the tree take the next bits.
        std::shared_ptr<const EndpointBits> bits = previous.endpoint_bits;
        std::vector<std::string> new_names;
        const auto addName = [&](const std::string& name) {
            // Only names missing from the previous bits are collected; the previous EndpointBits
            // is shared unchanged when none are new.
            if (!name.empty() && !bits->find(name)) new_names.push_back(name);
        };
        for (const KovraSegment* segment : renewed) {
            const KovraSegment& def = coreFor(segment)->def;
            addName(def.endpoint);
            for (const auto& endpoint : def.branch_endpoints) addName(endpoint.second);
        }
        // with is given the names in the order met and may list one twice if two renewed segments
        // share it.
        if (!new_names.empty()) bits = std::make_shared<const EndpointBits>(bits->with(new_names));
        // Words of 64 bits per mask, rounded up: 64 names take 1 word, 65 take 2.
        const std::size_t words = (bits->size() + 63) / 64;

        // Made children first: a walk down the renewed segments, each made
        // once its renewed children are.
        std::vector<std::pair<const KovraSegment*, bool>> stack;
        // An iterative post-order walk limited to renewed segments: each segment is pushed
        // unexpanded, then re-pushed expanded above its unmade renewed children, so makeNode finds
        // every renewed child already made.
        for (const KovraSegment* segment : renewed) {
            if (made_tree.count(segment)) continue;
            stack.push_back({segment, false});
            while (!stack.empty()) {
                auto [current, expanded] = stack.back();
                stack.pop_back();
                // A segment reached through two parents is made once; the later pops skip it.
                if (made_tree.count(current)) continue;
                if (expanded) {
                    // makeNode fails only when the node would be deeper than kMaxTreeDepth, and
                    // then no tree is returned.
                    if (!makeNode(current, words, *bits)) return nullptr;
                    continue;
                }
                stack.push_back({current, true});
                forEachChild(current, [&](const KovraSegment* child) {
                    if (renewed.count(child) && !made_tree.count(child)) stack.push_back({child, false});
                });
            }
        }

        auto tree = std::make_shared<CompiledTree>();
        tree->tree_mode = previous.tree_mode;
        tree->partition_mode = previous.partition_mode;
        tree->endpoint_bits = bits;
        tree->nodes = arena;
        // The root list is rebuilt when it changed or when any root was renewed, since it holds
        // node pointers; otherwise the previous roots are shared as they are.
        bool roots_renewed = roots.has_value();
        for (const CompiledSegment* root : previous.roots.segments)
            if (root && renewed.count(root->source)) roots_renewed = true;
        if (roots_renewed) {
            if (roots) {
                // Changed roots are looked up by segment: a new root was read fresh and made, an
                // old one has its made or indexed node.
                for (const auto& root : *roots) tree->roots.segments.push_back(treeNode(root.get()));
            } else {
                for (const CompiledSegment* root : previous.roots.segments)
                    tree->roots.segments.push_back(madeOr(made_tree, root));
            }
            // The rebuilt list's deprecated children are filled from its new nodes.
            fillDeprecatedChildren(tree->roots);
        } else {
            tree->roots = previous.roots;
        }
        // Checks the roots whether or not they were rebuilt; a kept root's height was already
        // stored.
        for (const CompiledSegment* root : tree->roots.segments)
            if (root && root->height > kMaxTreeDepth) return nullptr;

        // The walk of pre-population is laid out again when any renewed segment prepopulates now
        // or did before, so a segment that stops prepopulating is also dropped from it.
        bool prepopulation_moved = false;
        for (const KovraSegment* segment : renewed) {
            const TreeIndex::Entry* entry = index.find(segment);
            if (made_tree.at(segment)->prepopulates || (entry && entry->tree && entry->tree->prepopulates))
                prepopulation_moved = true;
        }
        if (roots.has_value() || prepopulation_moved) {
            tree->prepopulating_known = layOutPrepopulation(tree->roots, tree->prepopulating);
            // A walk that could not be laid out is kept empty, with prepopulating_known false.
            if (!tree->prepopulating_known) tree->prepopulating.clear();
        } else {
            // routes sums each root's routes, so for two roots with 3 and 5 routes visits is 8.
            std::uint64_t visits = 0;
            for (const CompiledSegment* root : tree->roots.segments)
                if (root) visits += root->routes;
            tree->prepopulating = previous.prepopulating;
            tree->prepopulating_known = previous.prepopulating_known;
            // The kept walk is reused only while its known flag agrees with whether the roots'
            // routes total at most 1,000,000; otherwise it is laid out again.
            if (tree->prepopulating_known != (visits <= 1'000'000)) {
                tree->prepopulating.clear();
                tree->prepopulating_known = layOutPrepopulation(tree->roots, tree->prepopulating);
                if (!tree->prepopulating_known) tree->prepopulating.clear();
            }
        }
        return tree;
    }

    // Gives the new node for a node whose segment was made anew, the node itself otherwise, and
    // null for null.
    static const CompiledSegment* madeOr(
        const std::unordered_map<const KovraSegment*, const CompiledSegment*>& made, const CompiledSegment* node) {
        if (!node) return nullptr;
        const auto found = made.find(node->source);
        return found == made.end() ? node : found->second;
    }

    // Renewed parents and owners need not be in reads; their core then comes from their indexed
    // tree node.
    const SegmentCore* coreFor(const KovraSegment* segment) const {
        if (const auto read = reads.find(segment); read != reads.end() && read->second.tree_core)
            return read->second.tree_core.get();
        return index.find(segment)->tree->core.get();
    }

    // Each segment a renewed segment lists in its branches, as often as it
    // lists it.
    template <class Visit>
    void forEachChild(const KovraSegment* segment, Visit&& visit) const {
        // A relinked segment's children come from the lists read, any other's from its previous
        // node, in both cases counting every listing and skipping nulls.
        if (const auto read = reads.find(segment); read != reads.end() && read->second.relinked) {
            for (const auto& [key, list] : read->second.branches)
                for (const auto& child : list)
                    if (child) visit(child.get());
            return;
        }
        for (const auto& branch : index.find(segment)->tree->branches)
            for (const CompiledSegment* child : branch.level.segments)
                if (child) visit(child->source);
    }

    // The renewed segment's node, its renewed children made already.
    bool makeNode(const KovraSegment* segment, std::size_t words, const EndpointBits& bits) {
        // Called only for renewed segments; a segment not in reads was renewed as a parent or
        // owner and has an indexed node.
        const auto read = reads.find(segment);
        const Read* own = read == reads.end() ? nullptr : &read->second;
        // before is null only for a segment new to the tree, which is always relinked, so the
        // non-relinked branch below always has a previous node.
        const CompiledSegment* before = own && !own->entry ? nullptr : index.find(segment)->tree;
        CompiledSegment& node = arena->nodes.emplace_back();
        node.source = segment;
        // Segments renewed only as parents or owners keep their previous core.
        node.core = own && own->tree_core ? own->tree_core : before->core;
        // Relinked segments take their structure from the lists read; children are resolved
        // through treeNode, so unchanged ones keep their previous node.
        if (own && own->relinked) {
            node.branches.reserve(own->branches.size());
            for (const auto& [key, children] : own->branches) {
                CompiledBranch& branch = node.branches.emplace_back();
                branch.key = key;
                branch.level.segments.reserve(children.size());
                for (const auto& child : children) branch.level.segments.push_back(treeNode(child.get()));
            }
            node.partitions.reserve(own->partitions.size());
            // A partition with no new node keeps its indexed one.
            for (const auto& partition : own->partitions) node.partitions.push_back(partitionNode(partition.get()));
        } else {
            // Not relinked: the previous node's branches and partitions are copied in order, with
            // renewed ones swapped for their new nodes.
            node.branches.reserve(before->branches.size());
            for (const auto& old : before->branches) {
                CompiledBranch& branch = node.branches.emplace_back();
                branch.key = old.key;
                branch.level.segments.reserve(old.level.segments.size());
                // A child not made anew keeps its node.
                for (const CompiledSegment* child : old.level.segments)
                    branch.level.segments.push_back(madeOr(made_tree, child));
            }
            node.partitions.reserve(before->partitions.size());
            for (const CompiledSegment* partition : before->partitions)
                node.partitions.push_back(madeOr(made_partition, partition));
        }
        const KovraSegment& def = node.core->def;
        // A mask has one bit per endpoint name: the node's own endpoint, its branch endpoints,
        // then its children's bits ORed in.
        node.endpoint_mask.assign(words, 0);
        // Every name met here was added to bits above, so find cannot miss.
        if (!def.endpoint.empty()) setEndpointBit(node.endpoint_mask, *bits.find(def.endpoint));
        for (const auto& endpoint : def.branch_endpoints)
            if (!endpoint.second.empty()) setEndpointBit(node.endpoint_mask, *bits.find(endpoint.second));
        // height is 1 plus the tallest child and routes 1 plus the sum of the children's routes: a
        // node over two leaves has height 2 and routes 3.
        std::uint64_t height = 1, routes = 1;
        bool prepopulates = !def.format_update_keys.empty();
        for (auto& branch : node.branches) {
            for (const CompiledSegment* child : branch.level.segments) {
                if (!child) continue;
                // A kept child's mask may have fewer words than the new count, because it was made
                // before new names took bits; the missing words are treated as zero.
                for (std::size_t n = 0; n < words && n < child->endpoint_mask.size(); ++n)
                    node.endpoint_mask[n] |= child->endpoint_mask[n];
                height = std::max<std::uint64_t>(height, child->height + std::uint64_t{1});
                routes += child->routes;
                prepopulates = prepopulates || child->prepopulates;
            }
            // Filled per branch after its children are counted.
            fillDeprecatedChildren(branch.level);
        }
        // Stops before storing, so the height never overflows its 32-bit field; build then returns
        // null.
        if (height > kMaxTreeDepth) return false;
        node.height = static_cast<std::uint32_t>(height);
        // Routes are capped at kRoutesCap, so sums over shared subtrees saturate instead of
        // wrapping.
        node.routes = static_cast<std::uint32_t>(std::min<std::uint64_t>(routes, CompiledSegment::kRoutesCap));
        node.prepopulates = prepopulates;
        // Recorded last, so a failed node is never found by treeNode or madeOr.
        made_tree[segment] = &node;
        return true;
    }

    // Reads what build made, so it must follow build. Updates each entry's nodes and links, then
    // removes segments that no list holds any more, going down through those only they listed.
    void commit(TreeIndex& target) {
        std::vector<const KovraSegment*> unlisted;
        for (auto& [segment, read] : reads) {
            TreeIndex::Entry& entry = target.live[segment];
            // A segment new to the index takes the handle read, which keeps it alive as long as
            // the entry.
            if (!entry.held) entry.held = read.live;
            DistinctSegments children_before, partitions_before;
            // The old lists are taken before the entry is pointed at the new node; a new segment
            // has no node yet and starts with empty lists.
            if (read.relinked && entry.tree) {
                children_before = childrenOf(*entry.tree);
                partitions_before = partitionsOf(*entry.tree);
            }
            if (const auto made = made_tree.find(segment); made != made_tree.end()) entry.tree = made->second;
            if (const auto made = made_partition.find(segment); made != made_partition.end())
                entry.partition = made->second;
            // Only relinked segments changed what they list; the links of the others stay as they
            // were.
            if (!read.relinked) continue;
            const DistinctSegments children = childrenOf(*entry.tree);
            const DistinctSegments partitions = partitionsOf(*entry.tree);
            // A child no longer listed loses this parent and is checked below, since it may have
            // been listed nowhere else.
            for (const KovraSegment* child : children_before)
                if (!children.contains(child)) {
                    removeFrom(target.live[child].parents, segment);
                    unlisted.push_back(child);
                }
            for (const KovraSegment* child : children) addOnce(target.live[child].parents, segment);
            for (const KovraSegment* partition : partitions_before)
                if (!partitions.contains(partition)) {
                    removeFrom(target.live[partition].owners, segment);
                    unlisted.push_back(partition);
                }
            for (const KovraSegment* partition : partitions) addOnce(target.live[partition].owners, segment);
        }
        // Parents and owners renewed without being read get their new nodes; their links are
        // unchanged.
        for (const auto& [segment, node] : made_tree)
            if (!reads.count(segment)) target.live[segment].tree = node;
        // All previous roots are unlisted and all current ones listed again, so a root kept in the
        // list ends with the same count and stays.
        if (roots) {
            for (const CompiledSegment* root : previous.roots.segments)
                if (root) {
                    --target.live[root->source].root_listings;
                    unlisted.push_back(root->source);
                }
            for (const auto& root : *roots)
                if (root) ++target.live[root.get()].root_listings;
        }
        // Segments no list holds any more leave the index, and so, in turn,
        // do those only they listed.
        while (!unlisted.empty()) {
            // A segment is dropped from the tree when no parent lists it and it is no root; its
            // children and partitions then lose it as a parent or owner and are checked in turn.
            const KovraSegment* segment = unlisted.back();
            unlisted.pop_back();
            const auto found = target.live.find(segment);
            // A segment may be pushed several times; after it is erased, later pops find nothing
            // and skip it.
            if (found == target.live.end()) continue;
            TreeIndex::Entry& entry = found->second;
            if (entry.tree && entry.parents.empty() && entry.root_listings == 0) {
                for (const KovraSegment* child : childrenOf(*entry.tree)) {
                    removeFrom(target.live[child].parents, segment);
                    unlisted.push_back(child);
                }
                for (const KovraSegment* partition : partitionsOf(*entry.tree)) {
                    removeFrom(target.live[partition].owners, segment);
                    unlisted.push_back(partition);
                }
                entry.tree = nullptr;
            }
            // A partition node goes once no owner lists it; the entry goes when it has neither
            // node.
            if (entry.partition && entry.owners.empty()) entry.partition = nullptr;
            if (!entry.tree && !entry.partition) target.live.erase(found);
        }
        // Counts the nodes made by relinks across commits, partition and tree nodes alike.
        target.relinked_nodes += arena->nodes.size();
    }
};

// The previous tree and index are held by reference and must outlive the relink.
TreeRelink::TreeRelink(const CompiledTree& previous, const TreeIndex& index)
    : state_(std::make_unique<State>(previous, index)) {}

TreeRelink::~TreeRelink() = default;

// Returns false when the change cannot be relinked; the reads already made are then partial.
bool TreeRelink::read(const std::vector<const KovraSegment*>& marked, const SegmentList* roots,
                      const std::function<void(const KovraSegment&)>& watch) {
    // The watch is held only for the call, so the caller's function need not outlive it.
    state_->watch = &watch;
    const bool relinks = state_->readAll(marked, roots);
    state_->watch = nullptr;
    return relinks;
}

// True when no read would give any segment a new node, so build would make no node and the
// previous tree already matches.
bool TreeRelink::changesNothing() const {
    if (state_->roots) return false;
    for (const auto& [segment, read] : state_->reads)
        if (read.fields || read.relinked || !read.entry ||
            (read.partition_role && !read.entry->partition))
            return false;
    return true;
}

// Returns null when the new tree would be too deep.
std::shared_ptr<const CompiledTree> TreeRelink::build(const Graphs& graphs) { return state_->build(graphs); }

void TreeRelink::commit(TreeIndex& index) { state_->commit(index); }

}  // namespace kovra::resolvers
