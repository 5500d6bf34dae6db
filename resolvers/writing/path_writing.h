#pragma once

// Writing a path from a context, level by level through a segment tree.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "../snapshot/snapshot.h"
#include "../snapshot/schema_fields.h"
#include "write_settings.h"

namespace kovra::resolvers {

// What GenericResolver::Impl::writePathRecursive computes, except that the
// results and matches carry no context: within one write every one of them
// would hold a copy of the same `context`, so callers attach it once, to the
// result they keep (attachContext). `compiled`, when the segments are a
// snapshot's, is that snapshot, held by the caller for the write (its
// endpoint masks spare subtrees that cannot end on a requested endpoint);
// the write goes by `settings` where writePathRecursive reads the
// resolver's options and deprecated_pass. `segmenter`, when given, is the
// schema's, which the caller keeps alive for the write; without it the write
// asks the registry for it.
KovraPathResolve writePathLevel(GenericResolver::Impl& impl, const CompiledSchema* compiled,
                                const CompiledLevel& segments, const std::string& current_path,
                                const AnyMap& context, const SchemaFields& schema,
                                const std::optional<std::vector<std::string>>& endpoints, int depth,
                                const std::string& endpoint_path, bool used_deprecated,
                                const WriteSettings& settings, ISegmenter* segmenter = nullptr);

// writePathLevel's result written into `answer`, which holds none yet (as
// made by KovraPathResolve's default constructor).
void writePathLevelInto(KovraPathResolve& answer, GenericResolver::Impl& impl, const CompiledSchema* compiled,
                        const CompiledLevel& segments, const std::string& current_path, const AnyMap& context,
                        const SchemaFields& schema, const std::optional<std::vector<std::string>>& endpoints,
                        int depth, const std::string& endpoint_path, bool used_deprecated,
                        const WriteSettings& settings, ISegmenter* segmenter = nullptr);

// A match made of a result's own fields (no source or unresolved path).
KovraResolveMatch matchOf(KovraPathResolve result);

// Gives the result and each of its matches a copy of the context.
void attachContext(KovraPathResolve& result, const AnyMap& context);

// Whether a requested endpoint name finds an endpoint: the same text, or a
// dotted request ending in "." + an undotted name (seq.shot finds shot).
bool endpointMatches(const std::string& requested, const std::string& name);

}  // namespace kovra::resolvers
