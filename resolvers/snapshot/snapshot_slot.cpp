/*
 * Keeps each schema's snapshot for a registry current. compiledSchema returns the kept snapshot
 * while its generation and functor version still match, and otherwise runs compile under the
 * slot's mutex. compile first works under the tree-edit mutex: it takes the slot's marks, copies
 * or reuses the schema's info, config and templates, and chooses between relinking the previous
 * tree and laying it out whole. That step only reads the live tree. Cores are then compiled
 * outside the tree-edit lock. A SlotCompiler kept in the slot carries the TreeIndex of the last
 * layout and an unsure flag from one compile to the next.
 */
#include "snapshot_slot.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "../../core/record_readers.h"
#include "snapshot_counts.h"
#include "tree_compiler.h"
#include "tree_relink.h"

namespace kovra::resolvers {
namespace {

using kovra::detail::SlotMarks;
using kovra::detail::SnapshotSlot;

// Process-wide counters and hook, read by tests through snapshot_counts.h.
std::atomic<std::uint64_t> snapshot_compiles{0};
std::atomic<void (*)()> compile_hook{nullptr};

// What the compiles of a slot keep for the next one.
struct SlotCompiler {
    // Maps live segments to the nodes of the last compile; WholeLayout::finish or
    // TreeRelink::commit rewrites it after each compile that made a tree.
    TreeIndex index;
    // Set while a compile runs, and left set by one that did not end: the
    // marks it took are gone, so the next compile compares every segment.
    bool unsure = false;
};

// A tree relinked often is laid out whole again once its relinks made as
// many nodes as it has (or this many, for a small one), or once it points
// into this many arenas: what the relinks left behind is then freed.
constexpr std::size_t kRelinkedNodes = 4096;
// Example for kRelinkedNodes: a tree laid out with 1000 nodes is relinked until the relinks have
// made 4096 nodes; one with 10000 nodes, until they have made 10000.
constexpr std::size_t kArenaChain = 64;

// The metadata fields a call reads; the endpoint table and the filters, which
// can be large, are the loader's to read.
void copyReadFields(const KovraSchemaInfo& from, KovraSchemaInfo& to) {
    to.path = from.path;
    to.uid = from.uid;
    to.root_path = from.root_path;
    to.path_pattern = from.path_pattern;
    to.segmenter_uid = from.segmenter_uid;
    to.functor_aliases = from.functor_aliases;
    to.extends = from.extends;
}

// Compares exactly the fields copyReadFields copies, so a previous info is reused only when every
// copied field is equal; the two lists must change together.
bool sameReadFields(const KovraSchemaInfo& a, const KovraSchemaInfo& b) {
    return a.path == b.path && a.uid == b.uid && a.root_path == b.root_path && a.path_pattern == b.path_pattern &&
           a.segmenter_uid == b.segmenter_uid && a.functor_aliases == b.functor_aliases && a.extends == b.extends;
}

// Every field of the mode is compared; a relinked tree must keep the mode its cores were compiled
// under.
bool sameMode(const CoreMode& a, const CoreMode& b) {
    return a.case_insensitive == b.case_insensitive && a.registry == b.registry &&
           a.functor_version == b.functor_version && a.aliases == b.aliases;
}

// The cores of the previous compile, for a whole layout: a core is taken
// while its segment is not marked, or marked with its fields as compiled.
class SlotCores final : public KeptCores {
public:
    SlotCores(const TreeIndex& index, const std::unordered_set<const KovraSegment*>& marked, bool compare_all,
              const std::shared_ptr<SnapshotSlot>& slot)
        : index_(index), marked_(marked), compare_all_(compare_all), slot_(slot) {}

    // Hands back the previous compile's core for this segment in the asked role, or null if the
    // segment had no node in that role. `marked` is written only when a core is found, and tells
    // the caller to compare fields before taking it.
    const std::shared_ptr<const SegmentCore>* kept(const KovraSegment& live, bool partition,
                                                   bool& marked) const override {
        const TreeIndex::Entry* entry = index_.find(&live);
        if (!entry) return nullptr;
        const CompiledSegment* node = partition ? entry->partition : entry->tree;
        if (!node) return nullptr;
        marked = compare_all_ || marked_.count(&live) > 0;
        return &node->core;
    }
    // Each live segment that is read is watched, so a later edit to it marks this slot.
    void read(const KovraSegment& live) const override { core::watchRecord(live.resolver_state, slot_); }

private:
    const TreeIndex& index_;
    const std::unordered_set<const KovraSegment*>& marked_;
    const bool compare_all_;
    // Holds references, not copies: the index, the marked set and the slot must outlive this
    // object. WholeLayout keeps `marked` alongside it for that reason.
    const std::shared_ptr<SnapshotSlot>& slot_;
};

// A whole layout of the schema's tree, read under the lock of tree edits.
struct WholeLayout {
    std::unordered_set<const KovraSegment*> marked;
    std::shared_ptr<NodeArena> arena = std::make_shared<NodeArena>();
    // Declared after `marked`, so it is destroyed before the set it refers to.
    std::unique_ptr<SlotCores> kept;
    std::unique_ptr<TreeLayout> layout;
    CompiledLevel roots;

    // Must run under the tree-edit mutex: it reads the live tree and queues frozen copies, but
    // compiles nothing.
    void read(const KovraSchema& schema, const SlotMarks& marks, bool compare_all, const TreeIndex& index,
              const CoreMode& tree_mode, const CoreMode& partition_mode,
              const std::shared_ptr<SnapshotSlot>& slot) {
        marked.insert(marks.segments.begin(), marks.segments.end());
        // A stored schema makes every kept core be compared field by field, as does an unfinished
        // earlier compile.
        kept = std::make_unique<SlotCores>(index, marked, compare_all || marks.stored, slot);
        layout = std::make_unique<TreeLayout>(*arena, tree_mode, partition_mode, kept.get(), index.live.size());
        roots = layout->level(schema.root_segments, true);
    }

    // Runs outside the tree-edit lock; the queued cores are compiled inside layout->finish.
    std::shared_ptr<const CompiledTree> finish(const Graphs& graphs, const CoreMode& tree_mode,
                                               const CoreMode& partition_mode, TreeIndex& index) {
        auto tree = std::make_shared<CompiledTree>();
        tree->tree_mode = tree_mode;
        tree->partition_mode = partition_mode;
        EndpointBits::Table bits;
        tree->tree_fault = layout->fault();
        tree->endpoints_known = layout->endpointsKnown();
        // The endpoint table is only built when the tree is known to be sound; otherwise `bits`
        // stays empty and no masks are computed.
        layout->finish(graphs, tree->endpoints_known ? &bits : nullptr);
        tree->endpoint_bits = std::make_shared<const EndpointBits>(std::move(bits));
        // The roots level was built by the caller and is not among the branch levels the layout
        // fills, so its deprecated children are filled here.
        layout->fillLevel(roots);
        tree->roots = std::move(roots);
        // Prepopulation is laid out only over a sound tree, whose route counts hold, and only
        // while the walk is under its visit limit.
        tree->prepopulating_known =
            tree->endpoints_known && layOutPrepopulation(tree->roots, tree->prepopulating);
        if (!tree->prepopulating_known) tree->prepopulating.clear();
        tree->nodes = arena;
        // Rebuilt from this layout so that the next compile can relink from it.
        index = TreeIndex::of(layout->laid(), tree->roots);
        return tree;
    }
};

std::shared_ptr<const CompiledSchema> compile(const KovraSchema& schema, core::Registry& registry,
                                              const std::shared_ptr<SnapshotSlot>& slot,
                                              const std::shared_ptr<const CompiledSchema>& previous) {
    snapshot_compiles.fetch_add(1, std::memory_order_relaxed);
    if (!slot->compiler) slot->compiler = std::make_shared<SlotCompiler>();
    // The slot stores the compiler type-erased; only this file puts a SlotCompiler there.
    SlotCompiler& compiler = *static_cast<SlotCompiler*>(slot->compiler.get());
    // Read and then set: if this compile does not reach its end, the flag stays set and the next
    // compile compares every segment.
    const bool compare_all = compiler.unsure;
    compiler.unsure = true;

    auto made = std::make_shared<CompiledSchema>();
    made->registry = &registry;
    // Read before the rules: functors registered meanwhile make the next
    // call compile it again.
    made->functor_version = registry.functorVersion();
    CoreMode tree_mode, partition_mode;
    SlotMarks marks;
    std::unique_ptr<TreeRelink> relink;
    std::unique_ptr<WholeLayout> whole;
    // Handed to a relink so that it watches the segments it reads, as SlotCores::read does for a
    // whole layout.
    const std::function<void(const KovraSegment&)> watch = [&](const KovraSegment& live) {
        core::watchRecord(live.resolver_state, slot);
    };
    {
        // The generation, the marks and the live tree are all read under one lock, so an edit
        // lands either before this read or after it, where it marks the slot and bumps the
        // generation again.
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        made->generation = slot->generation.load(std::memory_order_acquire);
        // The slot's marks are emptied as they are taken, so marks made from here on go to the
        // next compile.
        marks = std::exchange(slot->marks, SlotMarks());
        // No previous snapshot, an unfinished previous compile or a stored schema mean that
        // nothing of the previous snapshot is trusted without comparison.
        const bool everything = !previous || compare_all || marks.stored;
        if (everything || marks.info || marks.schema) {
            auto info = std::make_shared<KovraSchemaInfo>();
            copyReadFields(schema.info, *info);
            // An unchanged info is shared with the previous snapshot rather than copied.
            if (previous && sameReadFields(*info, *previous->info))
                made->info = previous->info;
            else
                made->info = std::move(info);
        } else {
            made->info = previous->info;
        }
        made->config = everything || marks.config || marks.schema ? std::make_shared<KovraConfig>(schema.config)
                                                                  : previous->config;
        made->templates = everything || marks.schema
                              ? std::make_shared<std::map<std::string, AnyMap>>(schema.templates)
                              : previous->templates;
        // Watched so that an edit to info or config marks this slot.
        core::watchRecord(schema.info.resolver_state, slot);
        core::watchRecord(schema.config.resolver_state, slot);

        tree_mode.case_insensitive = !made->config->case_sensitive;
        tree_mode.aliases = made->info->functor_aliases;
        tree_mode.registry = &registry;
        tree_mode.functor_version = made->functor_version;
        partition_mode = tree_mode;
        // Partitions are always matched case-sensitively, whatever the config says.
        partition_mode.case_insensitive = false;

        // Relinks only from a sound previous tree under the same mode, while relinks have made no
        // more nodes than the limit and the arena chain is short. Past either limit, a whole
        // layout frees what the relinks left behind.
        const bool relinkable =
            !everything && previous->tree->endpoints_known && sameMode(tree_mode, previous->tree->tree_mode) &&
            compiler.index.relinked_nodes <= std::max(kRelinkedNodes, compiler.index.layout_nodes) &&
            (!previous->tree->nodes || previous->tree->nodes->chain < kArenaChain);
        if (relinkable) {
            relink = std::make_unique<TreeRelink>(*previous->tree, compiler.index);
            // A relink that cannot read the edits falls back to a whole layout below, still under
            // the lock.
            if (!relink->read(marks.segments, marks.schema ? &schema.root_segments : nullptr, watch)) relink.reset();
        }
        if (!relink) {
            whole = std::make_unique<WholeLayout>();
            whole->read(schema, marks, everything, compiler.index, tree_mode, partition_mode, slot);
        }
    }
    // Runs after the lock is released, so a store the hook makes bumps the generation and is
    // picked up by the next call.
    if (const auto hook = compile_hook.load(std::memory_order_acquire)) hook();

    // No source of its own, so the cores go through sharedCore and can be shared across schemas.
    const Graphs graphs{nullptr, nullptr, &registry, made->functor_version};
    // The previous tree is reused as it stands, and the index is left unchanged.
    if (relink && relink->changesNothing()) {
        made->tree = previous->tree;
    } else if (relink) {
        made->tree = relink->build(graphs);
        if (made->tree) {
            relink->commit(compiler.index);
        } else {
            // Too deep once relinked: laid out whole, to be refused as such.
            std::lock_guard<std::mutex> lock(core::treeEditMutex());
            whole = std::make_unique<WholeLayout>();
            // compare_all is false here, but the marks taken above still mark the edited segments.
            whole->read(schema, marks, false, compiler.index, tree_mode, partition_mode, slot);
        }
    }
    // Also replaces the compiler's index with this layout.
    if (whole) made->tree = whole->finish(graphs, tree_mode, partition_mode, compiler.index);
    // Cleared only on reaching the end; see the note where it is set.
    compiler.unsure = false;
    return made;
}

}  // namespace

std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry) {
    return compiledSchema(schema, registry, core::snapshotSlot(schema, registry.id()));
}

std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry,
                                                     const std::shared_ptr<SnapshotSlot>& slot) {
    // Read before the slot lock is taken; compile reads the version again for the snapshot it
    // makes.
    const std::uint64_t functors = registry.functorVersion();
    // Serializes the compiles of one slot: a second caller waits and then finds the new snapshot
    // current.
    std::lock_guard<std::mutex> lock(slot->mutex);
    auto previous = std::static_pointer_cast<const CompiledSchema>(slot->snapshot);
    if (previous && previous->generation == slot->generation.load(std::memory_order_acquire) &&
        previous->functor_version == functors)
        return previous;
    auto made = compile(schema, registry, slot, previous);
    // Published while the slot mutex is still held, so the next caller finds it.
    slot->snapshot = made;
    return made;
}

std::uint64_t snapshotCompileCount() { return snapshot_compiles.load(std::memory_order_relaxed); }
std::uint64_t segmentCompileCount() { return segmentCoresCompiled(); }
void setSnapshotCompileHook(void (*hook)()) { compile_hook.store(hook, std::memory_order_release); }

}  // namespace kovra::resolvers
