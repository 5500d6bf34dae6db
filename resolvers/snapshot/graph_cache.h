#pragma once

// The resolver's own cache of parsed rule expressions, which the steps read
// when a caller drives them one by one with segments of its own.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "snapshot.h"
#include "tree_compiler.h"

namespace kovra::resolvers {

// A GraphSource for `impl` (a GenericResolver::Impl): graph_cache's graphs.
CompiledGraph resolverGraphs(void* impl, const std::vector<std::string>& expressions,
                             const std::map<std::string, std::string>& aliases);

// Segments of a caller's, compiled as the schema (or no schema) reads them,
// with the resolver's graph cache.
LooseSegments looseSegments(GenericResolver::Impl& impl, const std::shared_ptr<KovraSchema>& schema);

}  // namespace kovra::resolvers
