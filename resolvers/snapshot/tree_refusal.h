#pragma once

// Segment trees that the resolver does not walk: a tree that loops back on
// itself (a segment its own descendant) or that goes deeper than
// kMaxTreeDepth levels. The walks recurse once per level, so a tree's depth
// is the stack they need; they stop at that depth on their own as well, for
// a tree changed after the resolver first looked at it.

#include <cstddef>

#include <kovra/resolvers/generic_resolver_impl.h>

namespace kovra {
struct CompiledSchema;
}

namespace kovra::resolvers {

// Segments on one route from a root to a leaf, at most.
constexpr std::size_t kMaxTreeDepth = 1000;

// Whether the schema's tree, as `compiled` describes it, is refused for
// reading and writing paths. A resolver logs the reason the first time it
// refuses a schema.
bool refusesTree(GenericResolver::Impl& impl, const KovraSchemaInfo& info, const CompiledSchema& compiled);

}  // namespace kovra::resolvers
