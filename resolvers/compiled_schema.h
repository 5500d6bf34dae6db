#pragma once

// What the resolver reads of a schema's tree on every write, compiled once
// per schema: the endpoints below each segment, the format rules of each
// segment as typed records, and the walk of context pre-population.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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
};

struct CompiledSegment {
    // The sorted endpoint names a write can end on at or below the segment:
    // its own, its branches' and its descendants'.
    std::vector<std::string> endpoints_below;
    std::vector<CompiledFormatRule> format;
};

}  // namespace resolvers

struct CompiledSchema {
    std::unordered_map<const KovraSegment*, resolvers::CompiledSegment> segments;
    // False when the tree loops back on itself: nothing is then known to be
    // out of reach of a segment.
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

    // The compiled form of a segment of the tree, or null for another one.
    const resolvers::CompiledSegment* find(const KovraSegment& segment) const {
        const auto entry = segments.find(&segment);
        return entry == segments.end() ? nullptr : &entry->second;
    }
};

namespace resolvers {

// The schema's compiled form, made on its first use. Every thread reads the
// same one; it describes the tree as it was then.
const CompiledSchema& compiledSchema(const KovraSchema& schema);

// Whether a write asking for `requested` can end on an endpoint at or below
// the segment compiled as `compiled`.
bool mayEndOn(const CompiledSegment& compiled, const std::vector<std::string>& requested);

// The value at a compiled key, as findContextValue finds it.
const std::any* findContextValue(const AnyMap& context, const CompiledKey& key);

}  // namespace resolvers
}  // namespace kovra
