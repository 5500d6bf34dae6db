#pragma once

// A schema compiled for the resolver: an immutable snapshot that owns all a
// call reads of the schema, so that a call never reads the schema's live
// tree. Each segment is frozen (a copy of its fields) with its pattern and
// its rules' expression graphs compiled; the lists of the tree become lists
// of compiled segments; the endpoints below each segment, the children that
// stand in for deprecated segments and the walk of context pre-population
// are laid out once. A snapshot is shared read-only by every resolver and
// thread of the registry it was compiled for, and a call holds the one it
// began with until it ends.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "compiled_patterns.h"
#include "direct_calls.h"

namespace kovra {

namespace resolvers {

// A dotted context key split into its parts, as findContextValue splits it.
struct CompiledKey {
    bool empty = false;  // the empty key, which names an empty value
    // No part is empty and no '.' begins or ends the key: the parts are
    // exactly the texts between its dots.
    bool plain = false;
    std::vector<std::string> parts;
};

// Where a segment's own target takes its text from, and whether its type
// leaves the text as it is (most do: only "int", "float" and "bool" convert).
struct TargetSource {
    enum Kind : unsigned char { None, Group, Component };
    Kind kind = None;
    int group = 0;
    bool keeps_text = true;
};

CompiledKey compileKey(std::string_view key_path);

// A format text without functor calls: literal texts and the references
// between them.
struct CompiledTemplate {
    struct Piece {
        std::string literal;  // the text before the reference
        CompiledKey key;
        std::string spec;
        std::size_t begin = 0;  // where the reference begins in the text
    };
    std::vector<Piece> pieces;
    std::string tail;  // the text after the last reference
};

// The references of a text, as substituteFormatReferences finds them.
CompiledTemplate compileReferences(std::string_view text);

// The graph of a rule's expression list, parsed when the rule was compiled;
// `error` holds what the parser raised instead, raised again when the rule
// is evaluated, as a parse on first use would raise it.
struct CompiledGraph {
    std::shared_ptr<const KovraExpressionGraph> graph;
    std::exception_ptr error;

    const KovraExpressionGraph& get() const {
        if (error) std::rethrow_exception(error);
        return *graph;
    }
};

// One parse rule as the rules read it: its "targets" map (null without one)
// and, when its "expressions" entry is a non-empty list of texts, their graph.
struct CompiledParseRule {
    const AnyMap* targets = nullptr;
    // The key path of each of the targets, split, in the map's order.
    std::vector<CompiledKey> target_keys;
    bool has_expressions = false;  // an "expressions" entry, of any type
    const std::vector<std::string>* expressions = nullptr;
    CompiledGraph graph;
    // The graph's direct form, when it is one call of a built-in case functor.
    std::optional<DirectParseCall> direct;
};

// One format rule: its expression texts (none when it has no usable list),
// its "when" condition, the template of a rule that is one plain text, and
// the graph of its expressions.
struct CompiledFormatRule {
    const std::vector<std::string>* expressions = nullptr;
    bool conditional = false;
    std::vector<CompiledKey> condition_keys;
    bool condition_exists = true;
    // The template of a text the parser reads as one template without calls.
    std::optional<CompiledTemplate> plain;
    CompiledGraph graph;
    // When the graph is one call of a built-in case functor, that functor.
    std::shared_ptr<IFunctor> direct;
    // When the graph is one call: the references of each of its dynamic
    // inputs (none for a literal one), unless an input is not a text.
    std::optional<std::vector<std::optional<CompiledTemplate>>> call_inputs;
};

// What is compiled of one segment on its own: a frozen copy of its fields
// (without its branches, partitions and parent, which the compiled segment
// holds as compiled lists), its pattern and its rules. It depends on the
// segment, the case mode of its pattern, the schema's functor aliases and
// the registry's functors, and is shared by the snapshots that agree on
// them while the segment is not edited.
struct SegmentCore {
    KovraSegment def;
    // Null without a pattern.
    std::shared_ptr<const CompiledPattern> pattern;
    std::vector<CompiledParseRule> parse;  // one per rule of def.parse
    // The key path of each of def.targets, split, and its source, in the
    // map's order.
    std::vector<CompiledKey> target_keys;
    std::vector<TargetSource> target_sources;
    // Whether the key paths of def.targets and of the rules' targets are all
    // plain and none runs through another.
    bool keys_apart = false;
    std::vector<CompiledFormatRule> format;  // one per rule of def.format
    // Whether every format rule with texts is one plain template, with few
    // references in all (onlyPlainRules): a write reads their values once.
    bool plain_format = false;

    // What it was compiled under.
    bool case_insensitive = false;
    std::map<std::string, std::string> aliases;
    const core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;
};

// The cores of a snapshot's segments, by the segments' numbers. Snapshots
// share them in blocks: a snapshot made again after an edit of some
// segments' own fields holds the blocks of the one before but those of the
// edited segments.
class CoreTable {
public:
    const SegmentCore& operator[](std::uint32_t index) const { return *blocks_[index >> kShift]->cores[index & kMask]; }
    std::uint32_t size() const { return size_; }
    // A number for a segment whose core comes later.
    std::uint32_t add();
    // The core of a number; a block another table shares is copied first.
    void set(std::uint32_t index, std::shared_ptr<const SegmentCore> core);
    const std::shared_ptr<const SegmentCore>& shared(std::uint32_t index) const {
        return blocks_[index >> kShift]->cores[index & kMask];
    }

private:
    static constexpr unsigned kShift = 6;
    static constexpr std::uint32_t kMask = (1u << kShift) - 1;
    struct Block {
        std::shared_ptr<const SegmentCore> cores[1u << kShift];
    };
    std::vector<std::shared_ptr<Block>> blocks_;
    std::uint32_t size_ = 0;
};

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

// A segment in the shape of its tree; its own fields and what is compiled of
// them are its core, in the core table of the snapshot (SchemaFields::core).
struct CompiledSegment {
    std::uint32_t core = 0;
    // Its branches in key order: the default children, when the segment has
    // that key, first.
    std::vector<CompiledBranch> branches;
    std::vector<const CompiledSegment*> partitions;  // null where the list holds none
    // The endpoints a write can end on at or below the segment: its own, its
    // branches' and its descendants'.
    EndpointMask endpoint_mask;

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

// How the segments of a tree were compiled: the case mode of their patterns
// and the rules' functor aliases and registry.
struct CoreMode {
    bool case_insensitive = false;
    std::map<std::string, std::string> aliases;
    const core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;

    bool fits(const SegmentCore& core) const {
        return core.case_insensitive == case_insensitive && core.registry == registry &&
               core.functor_version == functor_version && core.aliases == aliases;
    }
};

// The shape of a schema's tree, compiled: shared by the snapshots made since
// its segments last changed in shape (only their own fields were edited).
struct CompiledTree {
    CompiledTree() = default;
    // Its levels point into its own storage.
    CompiledTree(const CompiledTree&) = delete;
    CompiledTree& operator=(const CompiledTree&) = delete;

    // Every compiled segment, once each; the levels point here. A deque keeps
    // them in place as it grows, and freeing a deep tree takes no frame per
    // level.
    std::deque<CompiledSegment> segments;
    CompiledLevel roots;
    // The bit of each endpoint name in the masks.
    std::unordered_map<std::string, std::size_t> endpoint_bits;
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

    // For a segment whose own fields were edited: the numbers of its cores
    // as a segment of the tree and as a partition (kNoCore for none). The
    // tree holds the segments, so that their addresses stay theirs.
    static constexpr std::uint32_t kNoCore = ~std::uint32_t{0};
    struct Cores {
        std::uint32_t tree = kNoCore;
        std::uint32_t partition = kNoCore;
    };
    std::unordered_map<const KovraSegment*, Cores> cores_of;
    std::vector<std::shared_ptr<const KovraSegment>> held;
    CoreMode tree_mode;
    CoreMode partition_mode;
};

}  // namespace resolvers

// The snapshot of one schema for one registry.
struct CompiledSchema {
    // What it was compiled at: the slot's generations and stores, the edits
    // of segments' own fields it took in, and the registry's functors.
    std::uint64_t generation = 0;
    std::uint64_t shape_generation = 0;
    std::uint64_t stores = 0;
    std::uint64_t own_edits = 0;
    std::uint64_t functor_version = 0;
    const core::Registry* registry = nullptr;

    // The schema's own fields, as they stood: of its metadata, the fields a
    // call reads (not the endpoint table, the filters or the functor uids).
    KovraSchemaInfo info;
    KovraConfig config;
    std::map<std::string, AnyMap> templates;

    std::shared_ptr<const resolvers::CompiledTree> tree;
    resolvers::CoreTable cores;
};

namespace resolvers {

// The schema's snapshot for `registry`: the one kept, unless a record it
// read was edited since, the schema was stored again, or the registry's
// functors changed; then one made afresh: after edits of segments' own
// fields alone, the one kept with those segments compiled again; otherwise
// the tree compiled anew, reusing what is compiled of every segment not
// edited. It is kept for the calls after.
std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema, core::Registry& registry);

// Where a compile of live segments outside any snapshot (a caller driving
// single steps) finds the graph of an expression list.
using GraphSource = CompiledGraph (*)(void* owner, const std::vector<std::string>& expressions,
                                      const std::map<std::string, std::string>& aliases);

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
    // The cores of the segments compiled.
    const CoreTable& cores() const;

private:
    struct State;
    std::unique_ptr<State> state_;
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

// The value at a compiled key, as findContextValue finds it.
const std::any* findContextValue(const AnyMap& context, const CompiledKey& key);

}  // namespace resolvers
}  // namespace kovra
