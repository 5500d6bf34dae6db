#include "compiled_graphs.h"

#include <utility>

#include <kovra/expressions/expression_parser.h>

#include "shared_table.h"
#include "snapshot_counts.h"

namespace kovra::resolvers {
namespace {

void appendField(std::string& key, const std::string& text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

SharedTable<KovraExpressionGraph>& graphTable() {
    // Never destroyed: a snapshot may be freed while the process exits.
    static auto* table = new SharedTable<KovraExpressionGraph>();
    return *table;
}

}  // namespace

std::size_t sharedGraphEntries() { return graphTable().size(); }

// Every text is written with its length in front, and the number of
// expressions leads.
std::string graphCacheKey(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases) {
    std::string key = std::to_string(expressions.size());
    key += '|';
    for (const auto& expression : expressions) appendField(key, expression);
    for (const auto& [alias, target] : aliases) {
        appendField(key, alias);
        appendField(key, target);
    }
    return key;
}

std::shared_ptr<const KovraExpressionGraph> sharedGraph(core::Registry& registry, std::uint64_t functor_version,
                                                        const std::vector<std::string>& expressions,
                                                        const std::map<std::string, std::string>& aliases) {
    // The version is drawn from one count for every registry: it names the
    // registry and the state of its functors at once.
    std::string key = std::to_string(functor_version);
    key += '|';
    key += graphCacheKey(expressions, aliases);
    SharedTable<KovraExpressionGraph>& table = graphTable();
    if (auto found = table.find(key)) return found;
    core::ExpressionParser parser(registry, aliases);
    auto graph = std::make_shared<const KovraExpressionGraph>(parser.parseExpressions(expressions));
    return table.keep(std::move(key), std::move(graph));
}

}  // namespace kovra::resolvers
