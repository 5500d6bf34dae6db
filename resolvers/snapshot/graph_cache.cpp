/*
 * Parses a caller's expression lists into graphs held in the resolver's graph_cache and lends them
 * to segment compiles as a GraphSource. resolverGraphs stores any parse failure other than
 * bad_alloc in the CompiledGraph's error, so the rule raises it when evaluated. looseSegments
 * wires resolverGraphs, with the Impl as its owner, into a LooseSegments over the resolver's
 * registry.
 */
#include "graph_cache.h"

#include <new>

#include <kovra/expressions/expression_parser.h>

#include "compiled_graphs.h"

namespace kovra::resolvers {

const KovraExpressionGraph& GenericResolver::Impl::cachedGraph(
    const std::vector<std::string>& expressions, const std::map<std::string, std::string>& aliases) {
    // The key is built from both the expressions and the aliases, so one list under different
    // aliases is parsed and kept apart.
    std::string key = graphCacheKey(expressions, aliases);
    auto found = graph_cache.find(key);
    if (found == graph_cache.end()) {
        core::ExpressionParser parser(*registry, aliases);
        KovraExpressionGraph graph = parser.parseExpressions(expressions);
        // If the parser throws, nothing is cached, and the next call with the same key parses
        // again.
        found = graph_cache.emplace(std::move(key), std::move(graph)).first;
    }
    return found->second;
}

CompiledGraph resolverGraphs(void* impl, const std::vector<std::string>& expressions,
                             const std::map<std::string, std::string>& aliases) {
    CompiledGraph compiled;
    try {
        // graph_cache's entries stay in place: the graph is borrowed.
        const KovraExpressionGraph& graph =
            static_cast<GenericResolver::Impl*>(impl)->cachedGraph(expressions, aliases);
        // The aliasing constructor with an empty owner gives a pointer that counts nothing and
        // never deletes the graph.
        compiled.graph = std::shared_ptr<const KovraExpressionGraph>(std::shared_ptr<const KovraExpressionGraph>(),
                                                                     &graph);
    } catch (const std::bad_alloc&) {
        // Running out of memory passes straight to the caller instead of being kept as the rule's
        // error.
        throw;
    } catch (...) {
        compiled.error = std::current_exception();
    }
    return compiled;
}

LooseSegments looseSegments(GenericResolver::Impl& impl, const std::shared_ptr<KovraSchema>& schema) {
    // Never destroyed, for threads still in calls while the program exits.
    static const std::map<std::string, std::string>& kNoAliases = *new std::map<std::string, std::string>;
    static const KovraConfig& kNoConfig = *new KovraConfig;
    // Without a schema, the rules compile under an empty configuration and no functor aliases.
    return LooseSegments(schema ? schema->config : kNoConfig, schema ? schema->info.functor_aliases : kNoAliases,
                         *impl.registry, &resolverGraphs, &impl);
}

}  // namespace kovra::resolvers
