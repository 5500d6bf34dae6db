/*
 * Caches parsed expression graphs so that each distinct pair of expression list and alias map is
 * parsed only once. lookUpGraph builds a text key, parses on a miss and returns a reference into
 * graph_cache. cachedGraph and compiledRuleGraph put a slot from shortcutSlot in front of that
 * look-up, found by the list's address or by an identity number, so a repeated call skips building
 * the key. Slots filled by one function never satisfy the other's check.
 */
#include <kovra/resolvers/generic_resolver_impl.h>

#include <kovra/expressions/expression_parser.h>

#include "format_rules.h"
#include "shortcut_slots.h"

namespace kovra::resolvers {
namespace {

void appendField(std::string& key, const std::string& text) {
    // For example, "ab" is appended as "2:ab", so the field's end is known whatever characters it
    // holds.
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// Every text is written with its length in front, and the number of
// expressions leads, so two different (expressions, aliases) pairs never
// share a key, whatever characters the texts hold.
std::string graphCacheKey(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases) {
    // For example, expressions {"a", "b"} with no aliases give the key "2|1:a1:b".
    std::string key = std::to_string(expressions.size());
    key += '|';
    for (const auto& expression : expressions) appendField(key, expression);
    for (const auto& [alias, target] : aliases) {
        appendField(key, alias);
        appendField(key, target);
    }
    return key;
}

bool singleTemplate(const KovraExpressionGraph& graph) {
    return graph.expressions.size() == 1 && isPureTemplate(graph.expressions.front());
}

}  // namespace

const KovraExpressionGraph& GenericResolver::Impl::lookUpGraph(
    const std::vector<std::string>& expressions, const std::map<std::string, std::string>& aliases) {
    std::string key = graphCacheKey(expressions, aliases);
    auto found = graph_cache.find(key);
    if (found == graph_cache.end()) {
        core::ExpressionParser parser(*registry, aliases);
        KovraExpressionGraph graph = parser.parseExpressions(expressions);
        found = graph_cache.emplace(std::move(key), std::move(graph)).first;
    }
    return found->second;
}

const KovraExpressionGraph& GenericResolver::Impl::cachedGraph(
    const std::vector<std::string>& expressions, const std::map<std::string, std::string>& aliases) {
    RuleGraph& shortcut = shortcutSlot(rule_graphs, &expressions);
    // The address alone is not enough, since the vector there may since hold other texts, so
    // contents and aliases are compared as well; identity 0 excludes slots filled by
    // compiledRuleGraph.
    if (shortcut.address == &expressions && shortcut.graph && shortcut.identity == 0 &&
        shortcut.expressions == expressions && shortcut.aliases == aliases)
        return *shortcut.graph;
    const KovraExpressionGraph& graph = lookUpGraph(expressions, aliases);
    // The slot keeps a copy of the expressions for that comparison.
    shortcut = RuleGraph{&expressions, expressions, aliases, &graph, 0, singleTemplate(graph)};
    return graph;
}

const GenericResolver::Impl::RuleGraph& GenericResolver::Impl::compiledRuleGraph(
    const std::vector<std::string>& expressions, std::uint64_t identity,
    const std::map<std::string, std::string>& aliases) {
    // Known by its identity, which no other list is ever given: the list's
    // address may since be another compiled form's.
    RuleGraph& shortcut = shortcutSlot(rule_graphs, identity);
    // The identity is trusted, so only the aliases are compared, not the expressions.
    if (shortcut.identity == identity && shortcut.graph && shortcut.aliases == aliases) return shortcut;
    const KovraExpressionGraph& graph = lookUpGraph(expressions, aliases);
    // A null address and identity set keep cachedGraph from ever taking this slot.
    shortcut = RuleGraph{nullptr, {}, aliases, &graph, identity, singleTemplate(graph)};
    return shortcut;
}

}  // namespace kovra::resolvers
