#include <kovra/resolvers/generic_resolver_impl.h>

#include <kovra/expressions/expression_evaluator.h>

#include "rule_maps.h"

namespace kovra::resolvers {
namespace {

const char* const kNoRuleMatched = "No parse expressions matched";

// The group a target source names: a number, or a map whose "group" is one.
std::optional<int> sourceGroup(const std::any& source) {
    if (const auto* number = std::any_cast<int>(&source)) return *number;
    if (const auto* spec = std::any_cast<AnyMap>(&source)) {
        if (auto entry = spec->find("group"); entry != spec->end())
            if (const auto* number = std::any_cast<int>(&entry->second)) return *number;
    }
    return std::nullopt;
}

// The text of group n, or nothing without a match or past its last group; a
// negative group names the empty text.
std::optional<std::string> groupText(const std::smatch* match, int n) {
    if (!match || (n >= 0 && static_cast<std::size_t>(n) >= match->size())) return std::nullopt;
    if (n < 0) return std::string();
    return (*match)[static_cast<std::size_t>(n)].str();
}

ResolvedValue textValue(std::string text) { return ResolvedValue{std::move(text), false}; }

}  // namespace

ParseResult GenericResolver::Impl::evaluateParseExpressions(
    const KovraSegment& segment, const std::string& component, const std::string& current_path,
    const AnyMap& context, const std::shared_ptr<KovraSchema>& schema, const std::smatch* match) {
    ParseResult no_match;
    no_match.message = kNoRuleMatched;

    static const std::map<std::string, std::string> kNoAliases;
    static const KovraConfig kNoConfig;
    const auto& aliases = schema ? schema->info.functor_aliases : kNoAliases;
    const auto& config = schema ? schema->config : kNoConfig;

    // The same for every rule, so built once and only when a rule needs it.
    std::optional<FunctorContext> functor_context;

    for (const auto& rule : segment.parse) {
        const AnyMap* targets = ruleTargets(rule);
        const auto expressions_entry = rule.find("expressions");

        if (expressions_entry == rule.end()) {
            if (!targets) continue;
            ParseResult direct;
            direct.success = true;
            for (const auto& [name, source] : *targets) {
                if (const auto* text = std::any_cast<std::string>(&source)) {
                    if (*text == "value") direct.outputs[name] = textValue(component);
                    continue;  // no expression outputs exist in this form
                }
                if (auto group = sourceGroup(source))
                    if (auto text = groupText(match, *group)) direct.outputs[name] = textValue(*text);
            }
            if (!direct.outputs.empty()) return direct;
            continue;
        }

        const auto* expressions = std::any_cast<std::vector<std::string>>(&expressions_entry->second);
        if (!expressions || expressions->empty()) continue;

        const KovraExpressionGraph& graph = cachedGraph(*expressions, aliases);
        if (!functor_context) {
            functor_context.emplace();
            functor_context->context = context;
            functor_context->context["value"] = component;
            if (match)
                for (std::size_t n = 0; n < match->size(); ++n)
                    functor_context->context["group[" + std::to_string(n) + "]"] = (*match)[n].str();
            functor_context->parent = current_path;
            functor_context->segment = segment.name;
        }
        core::ExpressionEvaluator evaluator(*registry);
        ParseResult result = evaluator.evaluateGraph(graph, *functor_context, config);
        if (!result.success) continue;

        if (!result.outputs.count("value")) result.outputs["value"] = textValue(component);
        if (match)
            for (std::size_t n = 0; n < match->size(); ++n)
                result.outputs.emplace(std::to_string(n), textValue((*match)[n].str()));
        if (!targets) return result;

        ParseResult mapped;
        mapped.success = true;
        for (const auto& [name, source] : *targets) {
            if (const auto* text = std::any_cast<std::string>(&source)) {
                if (auto output = result.outputs.find(*text); output != result.outputs.end())
                    mapped.outputs[name] = output->second;
                continue;
            }
            if (auto group = sourceGroup(source))
                if (auto text = groupText(match, *group)) mapped.outputs[name] = textValue(*text);
        }
        return mapped;
    }
    return no_match;
}

}  // namespace kovra::resolvers
