/*
 * Turns live segment trees into compiled nodes. TreeLayout::Impl collects each listed segment's
 * subtree recursively into nodes held in a NodeArena. Nodes are keyed by the live segment's
 * address, so a segment shared by several lists gets one node. While collecting, it refuses loops
 * and trees that go too deep, numbers endpoint names, and queues the cores it cannot take from a
 * previous compile. finish then compiles the queued cores through sharedCore, fills the deprecated
 * children of branch levels, and visits nodes in post order to compute each node's endpoint mask,
 * routes and prepopulates. LooseSegments wraps a layout for segments a caller holds directly: it
 * reads under the tree-edit mutex and compiles afterwards.
 */
#include "tree_compiler.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "../../core/record_edits.h"
#include "segment_fields.h"
#include "shared_cores.h"
#include "tree_refusal.h"

namespace kovra::resolvers {

// Appends, for each deprecated segment in order, every branch's list, nulls included. It does not
// clear the list first, so each level must be filled once.
void fillDeprecatedChildren(CompiledLevel& level) {
    for (const CompiledSegment* segment : level.segments) {
        if (!segment || !hasFlag(segment->core->def.flags, SegmentFlags::DEPRECATED)) continue;
        for (const auto& branch : segment->branches)
            level.deprecated_children.insert(level.deprecated_children.end(), branch.level.segments.begin(),
                                             branch.level.segments.end());
    }
}

namespace {

// Example: A, with update keys, has a child B with update keys, so out becomes [A after 2, B after
// 2]. A segment that only prepopulates through its children is not entered itself, but its
// children are visited.
void layOutFlagged(const CompiledLevel& level, std::vector<CompiledTree::Prepopulating>& out) {
    for (const CompiledSegment* segment : level.segments) {
        if (!segment || !segment->prepopulates) continue;
        const bool updating = !segment->core->def.format_update_keys.empty();
        const std::size_t at = out.size();
        if (updating) out.push_back({segment, 0});
        for (const auto& branch : segment->branches) layOutFlagged(branch.level, out);
        // Set after the recursion so that `after` points just past the segment's subtree.
        if (updating) out[at].after = out.size();
    }
}

}  // namespace

bool layOutPrepopulation(const CompiledLevel& roots, std::vector<CompiledTree::Prepopulating>& out) {
    // A walk of the whole tree meets this many segments; past this it is
    // walked at each call rather than laid out.
    constexpr std::uint64_t kMaxVisits = 1'000'000;
    std::uint64_t visits = 0;
    // Each root's routes already count every visit in its subtree, so their sum is the size of the
    // whole walk.
    for (const CompiledSegment* root : roots.segments)
        if (root) visits += root->routes;
    if (visits > kMaxVisits) return false;
    layOutFlagged(roots, out);
    return true;
}

class TreeLayout::Impl {
public:
    Impl(NodeArena& arena, const CoreMode& tree_mode, const CoreMode& partition_mode, const KeptCores* kept,
         std::size_t expected_segments)
        : arena_(arena), tree_mode_(tree_mode), partition_mode_(partition_mode), kept_(kept) {
        // Entries are referenced across insertions; unordered_map keeps those references valid,
        // and the reserve only cuts rehashing.
        nodes_.reserve(expected_segments);
    }

    // With `subtrees`, each segment's subtree is collected first. Without it, only nodes already
    // collected are looked up, and a segment not collected, or refused, comes out null.
    CompiledLevel level(const SegmentList& list, bool subtrees) {
        CompiledLevel level;
        level.segments.reserve(list.size());
        for (const auto& segment : list) {
            if (!segment) {
                level.segments.push_back(nullptr);
                continue;
            }
            if (subtrees) collect(segment);
            const auto found = nodes_.find(segment.get());
            level.segments.push_back(found == nodes_.end() ? nullptr : found->second.collected);
        }
        return level;
    }

    CompiledSegment& node(const std::shared_ptr<KovraSegment>& live, bool partition) {
        return node(live, partition, nodes_[live.get()]);
    }

    // Must run after the reads and outside the tree-edit lock. It can be called again: only new
    // pending cores and new levels are handled.
    void finish(const Graphs& graphs, std::unordered_map<std::string, std::size_t>* bits) {
        for (auto& made : pending_) {
            // The frozen copy is moved into the core, so each pending entry is used once; the list
            // is cleared below.
            made.node->core = sharedCore(std::move(made.def), made.partition ? partition_mode_ : tree_mode_, graphs);
            made_anew_.push_back(made.live);
        }
        pending_.clear();
        // levels_filled_ keeps repeated calls from filling a level twice.
        for (; levels_filled_ < pending_levels_.size(); ++levels_filled_)
            fillDeprecatedChildren(*pending_levels_[levels_filled_]);
        // Without a table, masks, routes and prepopulates keep their defaults.
        if (!bits) return;
        *bits = std::move(endpoint_bits_);
        const std::size_t words = (bits->size() + 63) / 64;
        // Children come before their parents: each mask is its own names and
        // its children's masks.
        for (const Collected& done : post_order_) {
            CompiledSegment& compiled = *done.compiled;
            EndpointMask& mask = compiled.endpoint_mask;
            mask.assign(words, 0);
            for (std::size_t k = done.first_bit; k < done.last_bit; ++k) setEndpointBit(mask, own_bits_[k]);
            std::uint64_t routes = 1;
            bool prepopulates = !compiled.core->def.format_update_keys.empty();
            for (const auto& branch : compiled.branches)
                for (const CompiledSegment* child : branch.level.segments) {
                    // A null entry or the node itself is skipped.
                    if (!child || child == done.compiled) continue;
                    for (std::size_t n = 0; n < words && n < child->endpoint_mask.size(); ++n)
                        mask[n] |= child->endpoint_mask[n];
                    routes += child->routes;
                    prepopulates = prepopulates || child->prepopulates;
                }
            // Routes are summed in 64 bits and capped so that they fit the 32-bit field.
            compiled.routes = static_cast<std::uint32_t>(std::min<std::uint64_t>(routes, CompiledSegment::kRoutesCap));
            compiled.prepopulates = prepopulates;
        }
    }

    // Each held live segment with its tree and partition nodes, which is what TreeIndex is rebuilt
    // from.
    std::vector<Laid> laid() const {
        std::vector<Laid> out;
        out.reserve(held_.size());
        for (const auto& live : held_) {
            const NodeInfo& info = nodes_.at(live.get());
            out.push_back({live, info.tree, info.partition});
        }
        return out;
    }

    std::string tree_fault;
    bool endpoints_known = true;
    std::vector<const KovraSegment*> made_anew_;

private:
    struct NodeInfo {
        CompiledSegment* tree = nullptr;       // its node in the tree
        CompiledSegment* partition = nullptr;  // its node as a partition
        CompiledSegment* collected = nullptr;  // `tree`, once it is on a route or done
        bool on_route = false;
        bool done = false;
    };
    struct Collected {
        CompiledSegment* compiled;
        std::size_t first_bit, last_bit;  // its own names' bits, in own_bits_
    };
    // A core to make once the tree is read: the frozen fields of the segment.
    struct PendingCore {
        CompiledSegment* node;
        KovraSegment def;
        bool partition;
        const KovraSegment* live;
    };

    // Returns the node already made in this role. The first node made for a live segment in either
    // role holds the segment and has it watched.
    CompiledSegment& node(const std::shared_ptr<KovraSegment>& live, bool partition, NodeInfo& info) {
        CompiledSegment*& slot = partition ? info.partition : info.tree;
        if (slot) return *slot;
        if (!info.tree && !info.partition) {
            held_.push_back(live);
            if (kept_) kept_->read(*live);
        }
        // A deque keeps the addresses of earlier nodes valid as new ones are added.
        CompiledSegment& compiled = arena_.nodes.emplace_back();
        slot = &compiled;
        compiled.source = live.get();
        attachCore(compiled, *live, partition);
        if (!partition) {
            compiled.partitions.reserve(live->partitions.size());
            // Partitions get partition-role nodes; their own partitions are not followed, since
            // the call passes `partition` as true.
            for (const auto& child : live->partitions)
                compiled.partitions.push_back(child ? &node(child, true) : nullptr);
        }
        return compiled;
    }

    // A core compiled before is taken while its mode fits and its segment
    // is not marked, or marked with its fields as they were compiled.
    void attachCore(CompiledSegment& compiled, const KovraSegment& live, bool partition) {
        const CoreMode& mode = partition ? partition_mode_ : tree_mode_;
        if (kept_) {
            bool marked = false;
            if (const auto* kept = kept_->kept(live, partition, marked))
                if (mode.fits(**kept) && (!marked || sameOwnFields(live, (*kept)->def))) {
                    compiled.core = *kept;
                    return;
                }
        }
        // The fields are frozen now, under the caller's lock; the core is compiled in finish.
        pending_.push_back({&compiled, frozenCopy(live), partition, &live});
    }

    // The first new name gets bit 0 and the next new name bit 1; a repeated name keeps its bit.
    std::size_t bitOf(const std::string& name) {
        if (const auto found = endpoint_bits_.find(name); found != endpoint_bits_.end()) return found->second;
        return endpoint_bits_.emplace(name, endpoint_bits_.size()).first->second;
    }

    // The segment's subtree; its node is then known unless the tree goes too
    // deep there. Returns its height, or 0 when it is not compiled.
    std::size_t collect(const std::shared_ptr<KovraSegment>& pointer) {
        const KovraSegment& segment = *pointer;
        // Entries stay in place as the table grows.
        NodeInfo& info = nodes_[&segment];
        // A subtree met again (shared by two lists) counts at its new depth
        // too; the route's length bounds this recursion.
        if (info.done) {
            if (route_depth_ + info.collected->height > kMaxTreeDepth) refuseDepth();
            return info.collected->height;
        }
        if (route_depth_ >= kMaxTreeDepth) {
            refuseDepth();
            return 0;
        }
        if (info.on_route) {
            refuse("segment '" + segment.name + "' is its own descendant");
            return 0;
        }
        // A node may already exist from an earlier single() call; it is reused rather than made
        // twice.
        CompiledSegment& compiled = info.tree ? *info.tree : node(pointer, false, info);
        info.on_route = true;
        // Known from here, so that a loop back to it finds it.
        info.collected = &compiled;
        ++route_depth_;
        // own_bits_[first_bit, last) holds this segment's own names: its endpoint and its branch
        // endpoints.
        const std::size_t first_bit = own_bits_.size();
        if (!segment.endpoint.empty()) own_bits_.push_back(bitOf(segment.endpoint));
        for (const auto& endpoint : segment.branch_endpoints)
            if (!endpoint.second.empty()) own_bits_.push_back(bitOf(endpoint.second));
        std::size_t height = 1;
        compiled.branches.reserve(segment.branches.size());
        for (const auto& [key, children] : segment.branches) {
            for (const auto& child : children)
                if (child) height = std::max(height, collect(child) + 1);
            // Built after the children are collected, so their nodes are found.
            compiled.branches.push_back({key, level(children, false)});
        }
        // Listed once the branches stand: their storage no longer moves.
        for (auto& branch : compiled.branches) pending_levels_.push_back(&branch.level);
        --route_depth_;
        info.on_route = false;
        info.done = true;
        compiled.height = static_cast<std::uint32_t>(height);
        // Pushed after every child, which gives finish its children-first order.
        post_order_.push_back({&compiled, first_bit, own_bits_.size()});
        return height;
    }

    // The first fault found is the one reported.
    void refuse(std::string fault) {
        // Any fault leaves endpoints unknown, which disables masks and the prepopulation layout.
        endpoints_known = false;
        if (tree_fault.empty()) tree_fault = std::move(fault);
    }
    void refuseDepth() { refuse("its segment tree is deeper than " + std::to_string(kMaxTreeDepth) + " levels"); }

    NodeArena& arena_;
    const CoreMode& tree_mode_;
    const CoreMode& partition_mode_;
    const KeptCores* const kept_;
    // Keyed by the live segments, which the layout holds: while the table
    // lives, none of their addresses can be taken by another segment.
    std::unordered_map<const KovraSegment*, NodeInfo> nodes_;
    // Keeps the live segments alive while their addresses key nodes_.
    std::vector<std::shared_ptr<const KovraSegment>> held_;
    std::size_t route_depth_ = 0;
    std::vector<Collected> post_order_;
    std::vector<std::size_t> own_bits_;
    std::unordered_map<std::string, std::size_t> endpoint_bits_;
    // Only branch levels are listed here; levels the caller builds are filled through fillLevel.
    std::vector<CompiledLevel*> pending_levels_;
    std::size_t levels_filled_ = 0;
    std::vector<PendingCore> pending_;
};

TreeLayout::TreeLayout(NodeArena& arena, const CoreMode& tree_mode, const CoreMode& partition_mode,
                       const KeptCores* kept, std::size_t expected_segments)
    : impl_(std::make_unique<Impl>(arena, tree_mode, partition_mode, kept, expected_segments)) {}

TreeLayout::~TreeLayout() = default;

CompiledLevel TreeLayout::level(const SegmentList& list, bool subtrees) { return impl_->level(list, subtrees); }

CompiledSegment& TreeLayout::single(const std::shared_ptr<KovraSegment>& segment) { return impl_->node(segment, false); }

CompiledSegment& TreeLayout::partitionNode(const std::shared_ptr<KovraSegment>& segment) {
    return impl_->node(segment, true);
}

void TreeLayout::finish(const Graphs& graphs, std::unordered_map<std::string, std::size_t>* bits) {
    impl_->finish(graphs, bits);
}

// For levels built by the caller, such as the roots, which finish does not fill.
void TreeLayout::fillLevel(CompiledLevel& level) { fillDeprecatedChildren(level); }

const std::string& TreeLayout::fault() const { return impl_->tree_fault; }

bool TreeLayout::endpointsKnown() const { return impl_->endpoints_known; }

std::vector<TreeLayout::Laid> TreeLayout::laid() const { return impl_->laid(); }

// The live segments whose cores were compiled, rather than taken, by the finish calls so far.
const std::vector<const KovraSegment*>& TreeLayout::madeAnew() const { return impl_->made_anew_; }

namespace {

// A loose segment is held by its caller; the layout needs a handle that does
// not own it.
std::shared_ptr<KovraSegment> unowned(const KovraSegment& live) {
    // Aliasing constructor with an empty owner: the pointer points to the segment but owns
    // nothing, so the caller must keep it alive.
    return std::shared_ptr<KovraSegment>(std::shared_ptr<KovraSegment>(), const_cast<KovraSegment*>(&live));
}

}  // namespace

struct LooseSegments::State {
    State(const KovraConfig& config, const std::map<std::string, std::string>& aliases, core::Registry& registry,
          GraphSource source, void* owner)
        : graphs{source, owner, &registry, source ? 0 : registry.functorVersion()} {
        tree_mode.case_insensitive = !config.case_sensitive;
        tree_mode.aliases = aliases;
        tree_mode.registry = &registry;
        partition_mode = tree_mode;
        partition_mode.case_insensitive = false;
        // No kept cores: every segment is queued and goes through sharedCore.
        layout = std::make_unique<TreeLayout>(arena, tree_mode, partition_mode, nullptr);
    }

    CoreMode tree_mode;
    CoreMode partition_mode;
    Graphs graphs;
    NodeArena arena;
    std::unique_ptr<TreeLayout> layout;
    // A deque, so references returned by level() stay valid as more levels are added.
    std::deque<CompiledLevel> levels;

    // Reads under the tree-edit lock, then compiles outside it.
    const CompiledSegment& one(const KovraSegment& live, bool as_partition) {
        CompiledSegment* made = nullptr;
        {
            std::lock_guard<std::mutex> lock(core::treeEditMutex());
            made = as_partition ? &layout->partitionNode(unowned(live)) : &layout->single(unowned(live));
        }
        layout->finish(graphs, nullptr);
        return *made;
    }
};

LooseSegments::LooseSegments(const KovraConfig& config, const std::map<std::string, std::string>& aliases,
                             core::Registry& registry, GraphSource graphs, void* graph_owner)
    : state_(std::make_unique<State>(config, aliases, registry, graphs, graph_owner)) {}

LooseSegments::~LooseSegments() = default;

const CompiledLevel& LooseSegments::level(const std::vector<std::shared_ptr<KovraSegment>>& list,
                                          bool with_subtrees) {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        state.levels.push_back(state.layout->level(list, with_subtrees));
    }
    state.layout->finish(state.graphs, nullptr);
    // Filled after finish, once the nodes' cores are set, since the fill reads each node's flags.
    state.layout->fillLevel(state.levels.back());
    return state.levels.back();
}

const CompiledSegment& LooseSegments::segment(const KovraSegment& live) { return state_->one(live, false); }

const CompiledSegment& LooseSegments::partition(const KovraSegment& live) { return state_->one(live, true); }

}  // namespace kovra::resolvers
