/*
 * For each rule in a segment tree's format and parse lists whose expressions contain a '$', stores
 * an expression graph under the rule's "parsed" key. One ExpressionParser, built from the registry
 * and aliases, serves the whole walk. The walk recurses through branches but not through
 * partitions.
 */
#include "rule_preparse.h"

#include <any>

#include <kovra/expressions/expression_parser.h>

namespace kovra::core {
namespace {

using Segments = std::vector<std::shared_ptr<KovraSegment>>;

bool callsFunctor(const std::vector<std::string>& expressions) {
    for (const auto& expression : expressions)
        if (expression.find('$') != std::string::npos) return true;
    return false;
}

void preParseWith(const Segments& segments, ExpressionParser& parser) {
    for (const auto& segment : segments) {
        for (auto* rules : {&segment->format, &segment->parse}) {
            for (auto& rule : *rules) {
                auto it = rule.find("expressions");
                if (it == rule.end()) continue;
                const auto* expressions = std::any_cast<std::vector<std::string>>(&it->second);
                // Rules whose "expressions" are missing or of another type are skipped; one '$' in
                // any expression causes the whole list to be parsed.
                if (!expressions || !callsFunctor(*expressions)) continue;
                try {
                    KovraExpressionGraph graph = parser.parseExpressions(*expressions);
                    rule["parsed"] = std::move(graph);
                } catch (...) {
                }
            }
        }
        for (const auto& entry : segment->branches) preParseWith(entry.second, parser);
    }
}

}  // namespace

void preParseRules(const Segments& segments, Registry& registry,
                   const std::map<std::string, std::string>& aliases) {
    ExpressionParser parser(registry, aliases);
    preParseWith(segments, parser);
}

}  // namespace kovra::core
