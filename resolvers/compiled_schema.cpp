#include "compiled_schema.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "../core/record_readers.h"
#include "compiled_graphs.h"
#include "format_references.h"
#include "format_rules.h"
#include "rule_maps.h"
#include "segment_fields.h"
#include "snapshot_counts.h"
#include "target_conversion.h"
#include "tree_refusal.h"

namespace kovra::resolvers {

CompiledTemplate compileReferences(std::string_view text) {
    CompiledTemplate compiled;
    std::size_t copied = 0;
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end)) {
        compiled.pieces.push_back({std::string(text.substr(copied, ref->begin - copied)), compileKey(ref->key),
                                   std::string(ref->spec), ref->begin});
        copied = ref->end;
    }
    compiled.tail = std::string(text.substr(copied));
    return compiled;
}

CompiledKey compileKey(std::string_view key_path) {
    CompiledKey key;
    if (key_path.empty()) {
        key.empty = true;
        return key;
    }
    key.plain = key_path.front() != '.' && key_path.back() != '.' && key_path.find("..") == std::string_view::npos;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key_path.find('.', start);
        // A trailing '.' adds no empty last part.
        const bool last = dot == std::string_view::npos || dot + 1 == key_path.size();
        key.parts.emplace_back(
            key_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (last) return key;
        start = dot + 1;
    }
}

const CompiledBranch* CompiledSegment::branch(const std::string& key) const {
    for (const auto& entry : branches)
        if (entry.key == key) return &entry;
    return nullptr;
}

namespace {

std::atomic<std::uint64_t> snapshot_compiles{0};
std::atomic<std::uint64_t> segment_compiles{0};

// A text that the expression parser reads as one template without calls.
std::optional<CompiledTemplate> compileTemplate(const std::vector<std::string>& expressions) {
    if (expressions.size() != 1) return std::nullopt;
    const std::string& text = expressions.front();
    if (text.empty() || text.find('$') != std::string::npos || text.find("->") != std::string::npos)
        return std::nullopt;
    return compileReferences(text);
}

// The inputs of an expression that calls a functor, compiled.
std::optional<std::vector<std::optional<CompiledTemplate>>> compileCallInputs(const KovraExpression& expression) {
    std::vector<std::optional<CompiledTemplate>> inputs;
    inputs.reserve(expression.inputs.size());
    for (const auto& input : expression.inputs) {
        if (!input.is_dynamic) {
            inputs.emplace_back();
            continue;
        }
        const auto* text = std::get_if<std::string>(&input.value);
        if (!text) return std::nullopt;
        inputs.emplace_back(compileReferences(*text));
    }
    return inputs;
}

// Where a compile finds the graph of an expression list.
struct Graphs {
    GraphSource source = nullptr;  // null: the shared graphs of the registry
    void* owner = nullptr;
    core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;

    CompiledGraph get(const std::vector<std::string>& expressions,
                      const std::map<std::string, std::string>& aliases) const {
        if (source) return source(owner, expressions, aliases);
        CompiledGraph compiled;
        try {
            compiled.graph = sharedGraph(*registry, functor_version, expressions, aliases);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            compiled.error = std::current_exception();
        }
        return compiled;
    }
};

// The rule's "expressions" when they are a non-empty list of texts.
const std::vector<std::string>* expressionList(const AnyMap& rule) {
    const auto entry = ruleExpressions(rule);
    if (entry == rule.end()) return nullptr;
    const auto* list = std::any_cast<std::vector<std::string>>(&entry->second);
    return list && !list->empty() ? list : nullptr;
}

CompiledParseRule compileParseRule(const AnyMap& rule, const std::map<std::string, std::string>& aliases,
                                   const Graphs& graphs) {
    CompiledParseRule compiled;
    compiled.targets = ruleTargets(rule);
    if (compiled.targets)
        for (const auto& entry : *compiled.targets) compiled.target_keys.push_back(compileKey(entry.first));
    compiled.has_expressions = ruleExpressions(rule) != rule.end();
    compiled.expressions = expressionList(rule);
    if (compiled.expressions) {
        compiled.graph = graphs.get(*compiled.expressions, aliases);
        if (compiled.graph.graph) compiled.direct = directParseCall(*compiled.graph.graph, *graphs.registry);
    }
    return compiled;
}

// The rule as formatting reads it: "expressions" a non-empty list of texts,
// "when" a map whose "keys" (a list of texts) must all be present, or with
// "exists" false all absent; a value of another shape counts as none.
CompiledFormatRule compileFormatRule(const AnyMap& rule, const std::map<std::string, std::string>& aliases,
                                     const Graphs& graphs) {
    CompiledFormatRule compiled;
    if (const auto when_entry = rule.find("when"); when_entry != rule.end())
        if (const auto* when = std::any_cast<AnyMap>(&when_entry->second))
            if (const auto keys_entry = when->find("keys"); keys_entry != when->end())
                if (const auto* keys = std::any_cast<std::vector<std::string>>(&keys_entry->second)) {
                    compiled.conditional = true;
                    for (const auto& key : *keys) compiled.condition_keys.push_back(compileKey(key));
                    if (const auto exists_entry = when->find("exists"); exists_entry != when->end())
                        if (const auto* flag = std::any_cast<bool>(&exists_entry->second))
                            compiled.condition_exists = *flag;
                }
    compiled.expressions = expressionList(rule);
    if (compiled.expressions) {
        compiled.graph = graphs.get(*compiled.expressions, aliases);
        // The template stands for the graph only when the parser read the
        // text as one template without calls.
        const KovraExpressionGraph* graph = compiled.graph.graph.get();
        if (graph && graph->expressions.size() == 1) {
            if (isPureTemplate(graph->expressions.front())) {
                compiled.plain = compileTemplate(*compiled.expressions);
            } else {
                compiled.direct = builtinCaseFunctor(graph->expressions.front(), *graphs.registry);
                compiled.call_inputs = compileCallInputs(graph->expressions.front());
            }
        }
    }
    return compiled;
}

// A target gives the text of a group it names by number, else the whole
// component when its variable is "value"; a target without a name gives
// nothing.
TargetSource targetSource(const std::string& name, const Target& target) {
    TargetSource source;
    source.keeps_text = keepsTargetText(target.type);
    if (name.empty()) return source;
    if (target.group) {
        if (const int* group = std::get_if<int>(&*target.group)) {
            source.kind = TargetSource::Group;
            source.group = *group;
        }
    } else if (target.variable && *target.variable == "value") {
        source.kind = TargetSource::Component;
    }
    return source;
}

// Whether the keys are all plain and none is another's first parts.
bool keysApart(const std::vector<std::pair<const std::string*, const CompiledKey*>>& keys) {
    for (const auto& [path, compiled] : keys) {
        if (!compiled->plain) return false;
        for (const auto& other : keys) {
            const std::string& text = *other.first;
            if (text.size() > path->size() && text[path->size()] == '.' && text.compare(0, path->size(), *path) == 0)
                return false;
        }
    }
    return true;
}

// The pattern and rules of a frozen segment, compiled.
void compileCore(SegmentCore& core, const CoreMode& mode, const Graphs& graphs) {
    segment_compiles.fetch_add(1, std::memory_order_relaxed);
    const KovraSegment& def = core.def;
    core.case_insensitive = mode.case_insensitive;
    core.aliases = mode.aliases;
    core.registry = mode.registry;
    core.functor_version = mode.functor_version;
    if (def.pattern) core.pattern = sharedPattern(*def.pattern, mode.case_insensitive);
    core.target_keys.reserve(def.targets.size());
    core.target_sources.reserve(def.targets.size());
    for (const auto& [name, target] : def.targets) {
        core.target_keys.push_back(compileKey(name));
        core.target_sources.push_back(targetSource(name, target));
    }
    core.parse.reserve(def.parse.size());
    for (const auto& rule : def.parse) core.parse.push_back(compileParseRule(rule, core.aliases, graphs));
    std::vector<std::pair<const std::string*, const CompiledKey*>> keys;
    auto key = core.target_keys.begin();
    for (const auto& entry : def.targets) keys.emplace_back(&entry.first, &*key++);
    for (const CompiledParseRule& rule : core.parse) {
        if (!rule.targets) continue;
        auto rule_key = rule.target_keys.begin();
        for (const auto& entry : *rule.targets) keys.emplace_back(&entry.first, &*rule_key++);
    }
    core.keys_apart = keysApart(keys);
    core.format.reserve(def.format.size());
    for (const auto& rule : def.format) core.format.push_back(compileFormatRule(rule, core.aliases, graphs));
    core.plain_format = onlyPlainRules(core);
}

void setBit(EndpointMask& mask, std::size_t bit) { mask[bit / 64] |= std::uint64_t{1} << (bit % 64); }

using SegmentList = std::vector<std::shared_ptr<KovraSegment>>;

// A core to make after a tree is read: the frozen fields, the segment they
// were read from (held: a setter may drop it from the tree meanwhile) and
// its edits then.
struct PendingCore {
    std::uint32_t index;
    KovraSegment def;
    std::shared_ptr<const KovraSegment> live;
    std::uint64_t edits;
    bool partition;
};

// Makes the pending cores into the table.
void makeCores(std::vector<PendingCore>& pending, CoreTable& cores, const CoreMode& tree_mode,
               const CoreMode& partition_mode, const Graphs& graphs) {
    for (auto& made : pending) {
        auto core = std::make_shared<SegmentCore>();
        core->def = std::move(made.def);
        compileCore(*core, made.partition ? partition_mode : tree_mode, graphs);
        cores.set(made.index, std::move(core));
    }
}

// Under the lock of tree edits: the slot reads each segment, and each core
// made is kept with its segment for the next compile, unless the segment
// was edited meanwhile.
void keepCores(const std::vector<PendingCore>& made, const CoreTable& cores,
               const std::shared_ptr<kovra::detail::SnapshotSlot>& slot) {
    for (const auto& entry : made) {
        const kovra::detail::RecordState& state = entry.live->resolver_state;
        core::watchRecord(state, slot, entry.live);
        kovra::detail::RecordReaders& readers = state.makeReaders();
        if (readers.edits == entry.edits) readers.compiled = cores.shared(entry.index);
    }
}

// Lays out the compiled segments of a tree, once each: a segment listed in
// two places is one compiled segment, so that a tree that loops back on
// itself is a loop of compiled segments too. It reads the live tree, under
// the lock of tree edits when the tree may be edited meanwhile; the cores it
// cannot reuse are made afterwards, without the lock (makeCores).
class TreeCompiler {
public:
    // What a compile makes of the cores a segment keeps from an earlier one:
    // takes them while the segment is not edited through a setter (Trusted),
    // takes them when its fields are still those compiled (Compared, for a
    // tree stored again after edits in place), or makes every core afresh.
    enum class Reuse { Trusted, Compared, None };

    TreeCompiler(std::deque<CompiledSegment>& storage, CoreTable& cores, const CoreMode& tree_mode,
                 const CoreMode& partition_mode, Reuse reuse_cores, std::size_t expected_segments = 0)
        : storage_(storage), cores_(cores), tree_mode_(tree_mode), partition_mode_(partition_mode),
          reuse_cores_(reuse_cores) {
        nodes_.reserve(expected_segments);
    }

    // The compiled list; with `subtrees`, each of its segments' subtrees too.
    // Refused trees are compiled as far as a walk can go, and tree_fault
    // says why they are refused.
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

    // One segment alone, with its partitions.
    CompiledSegment& single(const std::shared_ptr<KovraSegment>& segment) { return node(segment, false); }
    CompiledSegment& partitionNode(const std::shared_ptr<KovraSegment>& segment) { return node(segment, true); }

    // Fills the lists of deprecated children of the lists compiled since the
    // last call, once their cores are made, and with `bits` (which receives
    // the bit of each endpoint name) the endpoint masks.
    void finish(std::unordered_map<std::string, std::size_t>* bits) {
        for (; levels_filled_ < pending_levels_.size(); ++levels_filled_)
            fillDeprecatedChildren(*pending_levels_[levels_filled_]);
        if (!bits) return;
        *bits = std::move(endpoint_bits_);
        const std::size_t words = (bits->size() + 63) / 64;
        // Children come before their parents: each mask is its own names and
        // its children's masks.
        for (const Collected& done : post_order_) {
            EndpointMask& mask = done.compiled->endpoint_mask;
            mask.assign(words, 0);
            for (std::size_t k = done.first_bit; k < done.last_bit; ++k) setBit(mask, own_bits_[k]);
            for (const auto& branch : done.compiled->branches)
                for (const CompiledSegment* child : branch.level.segments)
                    if (child && child != done.compiled)
                        for (std::size_t n = 0; n < words && n < child->endpoint_mask.size(); ++n)
                            mask[n] |= child->endpoint_mask[n];
        }
    }
    void fillLevel(CompiledLevel& level) { fillDeprecatedChildren(level); }

    std::vector<PendingCore>& pending() { return pending_; }
    // Under the lock of tree edits: the slot reads every segment reused.
    void watchReused(const std::shared_ptr<kovra::detail::SnapshotSlot>& slot) {
        for (const auto& reused : reused_) core::watchRecord(reused->resolver_state, slot, reused);
    }
    // What a tree keeps to compile edited segments alone later.
    void keepPlaces(CompiledTree& tree) {
        tree.cores_of.reserve(nodes_.size());
        for (const auto& [segment, info] : nodes_) {
            CompiledTree::Cores& cores = tree.cores_of[segment];
            if (info.tree) cores.tree = info.tree->core;
            if (info.partition) cores.partition = info.partition->core;
        }
        tree.held = std::move(held_);
    }

    std::string tree_fault;
    bool endpoints_known = true;

private:
    // What the walk knows of a live segment.
    struct NodeInfo {
        CompiledSegment* tree = nullptr;       // its compiled form in the tree
        CompiledSegment* partition = nullptr;  // its compiled form as a partition
        CompiledSegment* collected = nullptr;  // `tree`, once it is on a route or done
        // The segments on the longest route down from it, itself included.
        std::size_t height = 1;
        bool on_route = false;
        bool done = false;
    };
    // A tree segment whose subtree is done, in the order they are done.
    struct Collected {
        CompiledSegment* compiled;
        std::size_t first_bit, last_bit;  // its own names' bits, in own_bits_
    };

    // The compiled segment of a live one in a role, made on first need with
    // its partitions (branches are filled by collect).
    CompiledSegment& node(const std::shared_ptr<KovraSegment>& live, bool partition) {
        return node(live, partition, nodes_[live.get()]);
    }
    CompiledSegment& node(const std::shared_ptr<KovraSegment>& live, bool partition, NodeInfo& info) {
        CompiledSegment*& slot = partition ? info.partition : info.tree;
        if (slot) return *slot;
        if (!info.tree && !info.partition) held_.push_back(live);
        CompiledSegment& compiled = storage_.emplace_back();
        slot = &compiled;
        compiled.core = cores_.add();
        attachCore(compiled, live, partition);
        if (!partition) {
            compiled.partitions.reserve(live->partitions.size());
            for (const auto& child : live->partitions)
                compiled.partitions.push_back(child ? &node(child, true) : nullptr);
        }
        return compiled;
    }

    void attachCore(CompiledSegment& compiled, const std::shared_ptr<KovraSegment>& live, bool partition) {
        const CoreMode& mode = partition ? partition_mode_ : tree_mode_;
        kovra::detail::RecordReaders* readers = live->resolver_state.readers();
        if (reuse_cores_ != Reuse::None && readers && readers->compiled) {
            auto kept = std::static_pointer_cast<const SegmentCore>(readers->compiled);
            if (mode.fits(*kept) && (reuse_cores_ == Reuse::Trusted || sameOwnFields(*live, kept->def))) {
                cores_.set(compiled.core, std::move(kept));
                reused_.push_back(live);
                return;
            }
        }
        pending_.push_back({compiled.core, frozenCopy(*live), live, readers ? readers->edits : 0, partition});
    }

    std::size_t bitOf(const std::string& name) {
        if (const auto found = endpoint_bits_.find(name); found != endpoint_bits_.end()) return found->second;
        return endpoint_bits_.emplace(name, endpoint_bits_.size()).first->second;
    }

    // The segment's subtree; its compiled form is then known unless the tree
    // goes too deep there. Returns its height, or 0 when it is not compiled.
    std::size_t collect(const std::shared_ptr<KovraSegment>& pointer) {
        const KovraSegment& segment = *pointer;
        // Entries stay in place as the table grows.
        NodeInfo& info = nodes_[&segment];
        // A subtree met again (shared by two lists) counts at its new depth
        // too; the route's length bounds this recursion.
        if (info.done) {
            if (route_depth_ + info.height > kMaxTreeDepth) refuseDepth();
            return info.height;
        }
        if (route_depth_ >= kMaxTreeDepth) {
            refuseDepth();
            return 0;
        }
        if (info.on_route) {
            refuse("segment '" + segment.name + "' is its own descendant");
            return 0;
        }
        CompiledSegment& compiled = info.tree ? *info.tree : node(pointer, false, info);
        info.on_route = true;
        // Known from here, so that a loop back to it finds it.
        info.collected = &compiled;
        ++route_depth_;
        const std::size_t first_bit = own_bits_.size();
        if (!segment.endpoint.empty()) own_bits_.push_back(bitOf(segment.endpoint));
        for (const auto& endpoint : segment.branch_endpoints)
            if (!endpoint.second.empty()) own_bits_.push_back(bitOf(endpoint.second));
        std::size_t height = 1;
        compiled.branches.reserve(segment.branches.size());
        for (const auto& [key, children] : segment.branches) {
            for (const auto& child : children)
                if (child) height = std::max(height, collect(child) + 1);
            compiled.branches.push_back({key, level(children, false)});
        }
        // Listed once the branches stand: their storage no longer moves.
        for (auto& branch : compiled.branches) pending_levels_.push_back(&branch.level);
        --route_depth_;
        info.on_route = false;
        info.done = true;
        info.height = height;
        post_order_.push_back({&compiled, first_bit, own_bits_.size()});
        return height;
    }

    void fillDeprecatedChildren(CompiledLevel& level) {
        for (const CompiledSegment* segment : level.segments) {
            if (!segment || !hasFlag(cores_[segment->core].def.flags, SegmentFlags::DEPRECATED)) continue;
            for (const auto& branch : segment->branches)
                level.deprecated_children.insert(level.deprecated_children.end(), branch.level.segments.begin(),
                                                 branch.level.segments.end());
        }
    }

    // The first fault found is the one reported.
    void refuse(std::string fault) {
        endpoints_known = false;
        if (tree_fault.empty()) tree_fault = std::move(fault);
    }
    void refuseDepth() { refuse("its segment tree is deeper than " + std::to_string(kMaxTreeDepth) + " levels"); }

    std::deque<CompiledSegment>& storage_;
    CoreTable& cores_;
    const CoreMode& tree_mode_;
    const CoreMode& partition_mode_;
    const Reuse reuse_cores_;
    // Keyed by the live segments, which the compile holds: while the table
    // lives, none of their addresses can be taken by another segment.
    std::unordered_map<const KovraSegment*, NodeInfo> nodes_;
    std::vector<std::shared_ptr<const KovraSegment>> held_;
    std::size_t route_depth_ = 0;
    std::vector<Collected> post_order_;
    std::vector<std::size_t> own_bits_;
    std::unordered_map<std::string, std::size_t> endpoint_bits_;
    std::vector<CompiledLevel*> pending_levels_;
    std::size_t levels_filled_ = 0;
    std::vector<PendingCore> pending_;
    std::vector<std::shared_ptr<const KovraSegment>> reused_;
};

// Lays out the walk of pre-population over a tree without loops; false when
// it grows beyond any real schema (subtrees shared over and over).
bool layOutPrepopulation(const CompiledLevel& level, const CoreTable& cores,
                         std::vector<CompiledTree::Prepopulating>& out, std::size_t& visits) {
    constexpr std::size_t kMaxVisits = 1'000'000;
    for (const CompiledSegment* segment : level.segments) {
        if (!segment) continue;
        if (++visits > kMaxVisits) return false;
        const bool updating = !cores[segment->core].def.format_update_keys.empty();
        const std::size_t at = out.size();
        if (updating) out.push_back({segment, 0});
        for (const auto& branch : segment->branches)
            if (!layOutPrepopulation(branch.level, cores, out, visits)) return false;
        if (updating) out[at].after = out.size();
    }
    return true;
}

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

// The generations of the slot, read under the lock of tree edits.
struct SlotState {
    std::uint64_t generation, shape_generation, stores, own_edits;
};
SlotState slotState(const kovra::detail::SnapshotSlot& slot) {
    return {slot.generation.load(std::memory_order_acquire), slot.shape_generation, slot.stores.load(std::memory_order_acquire),
            slot.own_edits_end};
}

// A snapshot of the schema with its tree compiled anew, for the registry.
std::shared_ptr<const CompiledSchema> compileTree(const KovraSchema& schema, core::Registry& registry,
                                                  const std::shared_ptr<kovra::detail::SnapshotSlot>& slot,
                                                  TreeCompiler::Reuse reuse_cores, std::size_t expected_segments) {
    snapshot_compiles.fetch_add(1, std::memory_order_relaxed);
    auto compiled = std::make_shared<CompiledSchema>();
    CompiledSchema& made = *compiled;
    auto tree_holder = std::make_shared<CompiledTree>();
    CompiledTree& tree = *tree_holder;
    made.registry = &registry;
    // Read before the rules: functors registered meanwhile make the next
    // call compile it again.
    made.functor_version = registry.functorVersion();
    tree.tree_mode.registry = &registry;
    tree.tree_mode.functor_version = made.functor_version;
    TreeCompiler compiler(tree.segments, made.cores, tree.tree_mode, tree.partition_mode, reuse_cores,
                          expected_segments);
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        // Read before the tree: an edit made while it is compiled makes the
        // next call compile it again.
        const SlotState state = slotState(*slot);
        made.generation = state.generation;
        made.shape_generation = state.shape_generation;
        made.stores = state.stores;
        made.own_edits = state.own_edits;
        copyReadFields(schema.info, made.info);
        made.config = schema.config;
        made.templates = schema.templates;
        core::watchRecord(schema.info.resolver_state, slot, nullptr);
        core::watchRecord(schema.config.resolver_state, slot, nullptr);
        tree.tree_mode.case_insensitive = !made.config.case_sensitive;
        tree.tree_mode.aliases = made.info.functor_aliases;
        tree.partition_mode = tree.tree_mode;
        tree.partition_mode.case_insensitive = false;
        tree.roots = compiler.level(schema.root_segments, true);
    }
    makeCores(compiler.pending(), made.cores, tree.tree_mode, tree.partition_mode,
              Graphs{nullptr, nullptr, &registry, made.functor_version});
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        keepCores(compiler.pending(), made.cores, slot);
        compiler.watchReused(slot);
    }
    tree.tree_fault = compiler.tree_fault;
    tree.endpoints_known = compiler.endpoints_known;
    compiler.finish(tree.endpoints_known ? &tree.endpoint_bits : nullptr);
    compiler.fillLevel(tree.roots);
    compiler.keepPlaces(tree);

    std::size_t visits = 0;
    tree.prepopulating_known =
        tree.endpoints_known && layOutPrepopulation(tree.roots, made.cores, tree.prepopulating, visits);
    if (!tree.prepopulating_known) tree.prepopulating.clear();
    made.tree = std::move(tree_holder);
    return compiled;
}

// The snapshot `kept` with the segments whose own fields were edited since
// compiled again; its tree's shape is the same. Null when an edited segment
// is not one the tree knows.
std::shared_ptr<const CompiledSchema> compileEdited(const CompiledSchema& kept,
                                                    const std::shared_ptr<kovra::detail::SnapshotSlot>& slot) {
    const CompiledTree& tree = *kept.tree;
    auto compiled = std::make_shared<CompiledSchema>();
    CompiledSchema& made = *compiled;
    made.registry = kept.registry;
    made.functor_version = kept.functor_version;
    made.info = kept.info;
    made.config = kept.config;
    made.templates = kept.templates;
    made.tree = kept.tree;
    made.cores = kept.cores;
    std::vector<PendingCore> pending;
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        const SlotState state = slotState(*slot);
        if (state.shape_generation != kept.shape_generation || state.own_edits < kept.own_edits) return nullptr;
        made.generation = state.generation;
        made.shape_generation = state.shape_generation;
        made.stores = state.stores;
        made.own_edits = state.own_edits;
        for (std::uint64_t n = kept.own_edits; n < state.own_edits; ++n) {
            const auto live = slot->ownEdit(n).lock();
            if (!live) continue;
            const auto place = tree.cores_of.find(live.get());
            if (place == tree.cores_of.end()) return nullptr;
            kovra::detail::RecordReaders* readers = live->resolver_state.readers();
            const std::uint64_t edits = readers ? readers->edits : 0;
            for (const std::uint32_t index : {place->second.tree, place->second.partition})
                if (index != CompiledTree::kNoCore)
                    pending.push_back({index, frozenCopy(*live), live, edits, index == place->second.partition});
        }
    }
    // A segment edited twice is compiled once.
    std::sort(pending.begin(), pending.end(),
              [](const PendingCore& a, const PendingCore& b) { return a.index < b.index; });
    pending.erase(std::unique(pending.begin(), pending.end(),
                              [](const PendingCore& a, const PendingCore& b) { return a.index == b.index; }),
                  pending.end());
    snapshot_compiles.fetch_add(1, std::memory_order_relaxed);
    makeCores(pending, made.cores, tree.tree_mode, tree.partition_mode,
              Graphs{nullptr, nullptr, const_cast<core::Registry*>(made.registry), made.functor_version});
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        keepCores(pending, made.cores, slot);
    }
    return compiled;
}

}  // namespace

std::uint64_t snapshotCompileCount() { return snapshot_compiles.load(std::memory_order_relaxed); }
std::uint64_t segmentCompileCount() { return segment_compiles.load(std::memory_order_relaxed); }

std::uint32_t CoreTable::add() {
    if ((size_ & kMask) == 0) blocks_.push_back(std::make_shared<Block>());
    return size_++;
}

void CoreTable::set(std::uint32_t index, std::shared_ptr<const SegmentCore> core) {
    std::shared_ptr<Block>& block = blocks_[index >> kShift];
    // Shared with a published snapshot, which never changes.
    if (block.use_count() > 1) block = std::make_shared<Block>(*block);
    block->cores[index & kMask] = std::move(core);
}

std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry) {
    const std::shared_ptr<kovra::detail::SnapshotSlot>& slot = schema.resolver_state.sharedSlot();
    const std::uint64_t functors = registry.functorVersion();
    std::lock_guard<std::mutex> lock(slot->mutex);
    kovra::detail::SnapshotSlot::Entry* entry = nullptr;
    for (auto& candidate : slot->entries)
        if (candidate.registry == &registry) entry = &candidate;
    std::shared_ptr<const CompiledSchema> kept;
    if (entry) {
        kept = std::static_pointer_cast<const CompiledSchema>(entry->snapshot);
        if (kept->generation == slot->generation.load(std::memory_order_acquire) &&
            kept->functor_version == functors)
            return kept;
    } else {
        entry = &slot->entries.emplace_back();
        entry->registry = &registry;
    }
    const bool stored = kept && kept->stores != slot->stores.load(std::memory_order_acquire);
    std::shared_ptr<const CompiledSchema> made;
    // Only segments' own fields edited: the tree's shape stands.
    if (kept && !stored && kept->functor_version == functors) made = compileEdited(*kept, slot);
    // A schema stored again may have been edited in place, in C++: its
    // records are read afresh. So are those of a first snapshot, which
    // another schema's compiled cores may not match.
    if (!made)
        made = compileTree(schema, registry, slot,
                           kept && !stored ? TreeCompiler::Reuse::Trusted : TreeCompiler::Reuse::Compared,
                           kept ? kept->cores.size() : 0);
    entry->snapshot = made;
    {
        std::lock_guard<std::mutex> edit_lock(core::treeEditMutex());
        entry->own_edits = made->own_edits;
        slot->forgetOwnEdits();
    }
    return made;
}

EndpointMask requestedEndpoints(const CompiledTree& tree, const std::vector<std::string>& requested) {
    EndpointMask mask;
    requestedEndpointsInto(tree, requested, mask);
    return mask;
}

void requestedEndpointsInto(const CompiledTree& tree, const std::vector<std::string>& requested,
                            EndpointMask& mask) {
    mask.assign((tree.endpoint_bits.size() + 63) / 64, 0);
    const auto add = [&](const std::string& name) {
        const auto found = tree.endpoint_bits.find(name);
        if (found != tree.endpoint_bits.end()) setBit(mask, found->second);
    };
    for (const auto& name : requested) {
        add(name);
        // Most names hold no dot.
        if (!std::memchr(name.data(), '.', name.size())) continue;
        const auto dot = name.rfind('.');
        // The table is keyed by std::string: the last part's look-up needs one.
        if (dot + 1 < name.size()) add(name.substr(dot + 1));
    }
}

namespace {

// A loose segment is held by its caller; the compile needs a handle that
// does not own it.
std::shared_ptr<KovraSegment> unowned(const KovraSegment& live) {
    return std::shared_ptr<KovraSegment>(std::shared_ptr<KovraSegment>(), const_cast<KovraSegment*>(&live));
}

}  // namespace

struct LooseSegments::State {
    State(const KovraConfig& config, const std::map<std::string, std::string>& aliases, core::Registry& registry,
          GraphSource source, void* owner)
        : graphs{source, owner, &registry, source ? 0 : registry.functorVersion()},
          compiler(segments, cores, tree_mode, partition_mode, TreeCompiler::Reuse::None) {
        tree_mode.case_insensitive = !config.case_sensitive;
        tree_mode.aliases = aliases;
        tree_mode.registry = &registry;
        partition_mode = tree_mode;
        partition_mode.case_insensitive = false;
    }

    CoreMode tree_mode;
    CoreMode partition_mode;
    Graphs graphs;
    std::deque<CompiledSegment> segments;
    CoreTable cores;
    TreeCompiler compiler;
    std::deque<CompiledLevel> levels;
    std::size_t cores_made = 0;

    // One segment, as a segment of a tree or as a partition, with its core.
    const CompiledSegment& one(const KovraSegment& live, bool as_partition) {
        CompiledSegment* made = nullptr;
        {
            std::lock_guard<std::mutex> lock(core::treeEditMutex());
            made = as_partition ? &compiler.partitionNode(unowned(live)) : &compiler.single(unowned(live));
        }
        makeNew();
        return *made;
    }

    // Makes the cores of what was compiled since the last call.
    void makeNew() {
        auto& pending = compiler.pending();
        std::vector<PendingCore> fresh(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(cores_made)),
                                       std::make_move_iterator(pending.end()));
        makeCores(fresh, cores, tree_mode, partition_mode, graphs);
        cores_made = pending.size();
    }
};

LooseSegments::LooseSegments(const KovraConfig& config, const std::map<std::string, std::string>& aliases,
                             core::Registry& registry, GraphSource graphs, void* graph_owner)
    : state_(std::make_unique<State>(config, aliases, registry, graphs, graph_owner)) {}

LooseSegments::~LooseSegments() = default;

const CoreTable& LooseSegments::cores() const { return state_->cores; }

const CompiledLevel& LooseSegments::level(const std::vector<std::shared_ptr<KovraSegment>>& list,
                                          bool with_subtrees) {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        state.levels.push_back(state.compiler.level(list, with_subtrees));
    }
    state.makeNew();
    state.compiler.finish(nullptr);
    state.compiler.fillLevel(state.levels.back());
    return state.levels.back();
}

const CompiledSegment& LooseSegments::segment(const KovraSegment& live) { return state_->one(live, false); }

const CompiledSegment& LooseSegments::partition(const KovraSegment& live) { return state_->one(live, true); }

namespace {

// The entry of `key`, as find() gives it. A context's maps mostly hold a few
// keys: walking them in order and comparing first bytes costs less than the
// full comparisons of a tree search. The map's order is that of the bytes as
// unsigned values, so the walk ends at the first name that begins above the
// key's first byte.
AnyMap::const_iterator findEntry(const AnyMap& map, const std::string& key) {
    constexpr std::size_t kWalkedSize = 8;
    if (key.empty() || map.size() > kWalkedSize) return map.find(key);
    const auto first = static_cast<unsigned char>(key.front());
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        const std::string& name = entry->first;
        if (name.empty()) continue;
        const auto other = static_cast<unsigned char>(name.front());
        if (other > first) break;
        if (other == first && name.size() == key.size() &&
            std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0)
            return entry;
    }
    return map.end();
}

}  // namespace

const std::any* findContextValue(const AnyMap& context, const CompiledKey& key) {
    static const std::any kNoValue;
    if (key.empty) return &kNoValue;
    const AnyMap* current = &context;
    for (std::size_t n = 0;; ++n) {
        const auto found = findEntry(*current, key.parts[n]);
        if (found == current->end()) return nullptr;
        if (n + 1 == key.parts.size()) return &found->second;
        current = std::any_cast<AnyMap>(&found->second);
        if (!current) return nullptr;
    }
}

}  // namespace kovra::resolvers
