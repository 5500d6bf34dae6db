#pragma once

// What the resolver reads of a schema's tree on every write, compiled once
// per schema and tree: the endpoints below each segment, the format rules of
// each segment as typed records, and the walk of context pre-population. The
// compiled children hang from their compiled parents, as in the tree.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/core/schema_records.h>

namespace kovra {

namespace resolvers {

// A dotted context key split into its parts, as findContextValue splits it.
struct CompiledKey {
    bool empty = false;  // the empty key, which names an empty value
    std::vector<std::string> parts;
};

// A format text without functor calls: literal texts and the references
// between them.
struct CompiledTemplate {
    struct Piece {
        std::string literal;  // the text before the reference
        CompiledKey key;
        std::string spec;
    };
    std::vector<Piece> pieces;
    std::string tail;  // the text after the last reference
};

// One format rule: its expression texts (none when it has no usable list),
// its "when" condition, and the template of a rule that is one plain text.
struct CompiledFormatRule {
    std::optional<std::vector<std::string>> expressions;
    bool conditional = false;
    std::vector<CompiledKey> condition_keys;
    bool condition_exists = true;
    std::optional<CompiledTemplate> plain;
    // Given with the expressions and to no other rule: a resolver knows the
    // rule's graph by it without reading the texts again.
    std::uint64_t identity = 0;
};

// A set of a schema's endpoint names, one bit per name.
using EndpointMask = std::vector<std::uint64_t>;

struct CompiledSegment;

// The compiled forms of one list of the tree (the roots, or a branch's
// children), in the list's order; null where a segment was not compiled.
// They lie in the storage of the compiled schema that holds the list.
struct CompiledLevel {
    std::vector<const CompiledSegment*> segments;

    // The compiled form of the list's segment at `index`, while the list
    // still holds there the segment that was compiled; null otherwise.
    const CompiledSegment* at(std::size_t index, const KovraSegment& segment) const;
};

struct CompiledSegment {
    // Held, so that the segment is known by its address: no other segment
    // can take that address while the compiled form lives.
    std::shared_ptr<const KovraSegment> segment;
    // The endpoints a write can end on at or below the segment: its own, its
    // branches' and its descendants'.
    EndpointMask endpoint_mask;
    std::vector<CompiledFormatRule> format;
    // The compiled lists of its branches, in the order of their keys.
    std::vector<CompiledLevel> branches;

    // The compiled list of the branch at `place` in the segment's branches
    // (in key order; the default children, when there are any, first), or
    // null. A list found at a place another list has taken since is no
    // wrong answer: each of its segments is checked (CompiledLevel::at).
    const CompiledLevel* branchAt(std::size_t place) const {
        return place < branches.size() ? &branches[place] : nullptr;
    }
};

inline const CompiledSegment* CompiledLevel::at(std::size_t index, const KovraSegment& segment) const {
    if (index >= segments.size()) return nullptr;
    const CompiledSegment* compiled = segments[index];
    return compiled && compiled->segment.get() == &segment ? compiled : nullptr;
}

}  // namespace resolvers

// A schema's tree as compiled at one count of edits (core/schema_edits.h).
// It owns or shares all it points at: whatever becomes of the tree, a call
// that holds it reads nothing freed.
struct CompiledSchema {
    CompiledSchema() = default;
    // Its levels point into its own storage.
    CompiledSchema(const CompiledSchema&) = delete;
    CompiledSchema& operator=(const CompiledSchema&) = delete;

    std::uint64_t edits = 0;
    // Every compiled segment, once each; the levels point here. Kept flat, so
    // that freeing the form of a deep tree takes no frame per level.
    std::deque<resolvers::CompiledSegment> segments;
    resolvers::CompiledLevel roots;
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
        std::shared_ptr<const KovraSegment> segment;
        std::size_t after;
    };
    std::vector<Prepopulating> prepopulating;
    // False when the walk could not be laid out (a loop, or a tree that
    // shares so many subtrees that it would not fit): the tree is walked.
    bool prepopulating_known = true;
};

namespace resolvers {

// The schema's compiled form for its tree as it stands: the one kept, unless
// an edit was counted since it was made; then one made afresh, which is kept
// for the calls after. A call holds the form it was given until it ends.
std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema);

// The endpoints of the schema that a write asking for `requested` may end
// on: each name itself and, for a dotted one, its last part (see
// endpointMatches).
EndpointMask requestedEndpoints(const CompiledSchema& compiled, const std::vector<std::string>& requested);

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
