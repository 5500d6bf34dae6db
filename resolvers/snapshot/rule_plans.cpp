// The plan of each rule, chosen when its segment is compiled.

#include "rule_plans.h"

#include <new>
#include <string>
#include <utility>

#include <kovra/core/logging.h>

#include "compiled_graphs.h"
#include "../common/rule_maps.h"

namespace kovra::resolvers {
namespace {

// The rule's "expressions" when they are a non-empty list of texts.
const std::vector<std::string>* expressionList(const AnyMap& rule) {
    const auto entry = ruleExpressions(rule);
    if (entry == rule.end()) return nullptr;
    const auto* list = std::any_cast<std::vector<std::string>>(&entry->second);
    return list && !list->empty() ? list : nullptr;
}

// A text that the expression parser reads as one template without calls.
std::optional<CompiledTemplate> compileTemplate(const std::vector<std::string>& expressions) {
    if (expressions.size() != 1) return std::nullopt;
    const std::string& text = expressions.front();
    if (text.empty() || text.find('$') != std::string::npos || text.find("->") != std::string::npos)
        return std::nullopt;
    return compileReferences(text);
}

// The inputs of an expression that calls a functor, compiled; false when a
// dynamic input is not a text.
bool compileCallInputs(const KovraExpression& expression, std::vector<std::optional<CompiledTemplate>>& inputs) {
    inputs.reserve(expression.inputs.size());
    for (const auto& input : expression.inputs) {
        if (!input.is_dynamic) {
            inputs.emplace_back();
            continue;
        }
        const auto* text = std::get_if<std::string>(&input.value);
        if (!text) {
            inputs.clear();
            return false;
        }
        inputs.emplace_back(compileReferences(*text));
    }
    return true;
}

// "when": a map whose "keys" (a list of texts) must all be present, or with
// "exists" false all absent; a value of another shape counts as none.
RuleCondition ruleCondition(const AnyMap& rule) {
    RuleCondition condition;
    const auto when_entry = rule.find("when");
    if (when_entry == rule.end()) return condition;
    const auto* when = std::any_cast<AnyMap>(&when_entry->second);
    if (!when) return condition;
    const auto keys_entry = when->find("keys");
    if (keys_entry == when->end()) return condition;
    const auto* keys = std::any_cast<std::vector<std::string>>(&keys_entry->second);
    if (!keys) return condition;
    condition.conditional = true;
    for (const auto& key : *keys) condition.keys.push_back(compileKey(key));
    if (const auto exists_entry = when->find("exists"); exists_entry != when->end())
        if (const auto* flag = std::any_cast<bool>(&exists_entry->second)) condition.exists = *flag;
    return condition;
}

}  // namespace

bool evaluatorShowsDebug() {
    // getLogger makes a logger on its first request and never drops one.
    static spdlog::logger& logger = *core::getLogger("kovra.expression_evaluator");
    return logger.should_log(spdlog::level::debug);
}

CompiledGraph Graphs::get(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases) const {
    if (source) return source(owner, expressions, aliases);
    CompiledGraph compiled;
    try {
        compiled.graph = sharedGraph(*registry, functor_version, expressions, aliases);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        compiled.error = std::current_exception();
    }
    return compiled;
}

FormatPlan formatPlan(const AnyMap& rule, const std::map<std::string, std::string>& aliases, const Graphs& graphs) {
    FormatPlan plan;
    plan.condition = ruleCondition(rule);
    plan.expressions = expressionList(rule);
    if (!plan.expressions) return plan;
    plan.kind = FormatPlan::Kind::Graph;
    plan.graph = graphs.get(*plan.expressions, aliases);
    const KovraExpressionGraph* graph = plan.graph.graph.get();
    if (!graph || graph->expressions.size() != 1) return plan;
    const KovraExpression& expression = graph->expressions.front();
    if (isPureTemplate(expression)) {
        // The compiled text stands for the graph only when the parser read
        // the text as one template without calls.
        if (auto text = compileTemplate(*plan.expressions)) {
            plan.kind = FormatPlan::Kind::Template;
            plan.text = std::move(*text);
        }
        return plan;
    }
    plan.kind = FormatPlan::Kind::Call;
    plan.inputs_compiled = compileCallInputs(expression, plan.inputs);
    if (plan.inputs_compiled) {
        plan.functor = builtinCaseFunctor(expression, *graphs.registry);
        if (plan.functor) plan.kind = FormatPlan::Kind::Direct;
    }
    return plan;
}

ParsePlan parsePlan(const AnyMap& rule, const std::map<std::string, std::string>& aliases, const Graphs& graphs) {
    ParsePlan plan;
    plan.targets = ruleTargets(rule);
    if (plan.targets)
        for (const auto& entry : *plan.targets) plan.target_keys.push_back(compileKey(entry.first));
    if (ruleExpressions(rule) == rule.end()) {
        if (plan.targets) plan.kind = ParsePlan::Kind::Targets;
        return plan;
    }
    const std::vector<std::string>* expressions = expressionList(rule);
    if (!expressions) return plan;
    plan.kind = ParsePlan::Kind::Graph;
    plan.graph = graphs.get(*expressions, aliases);
    if (!plan.graph.graph) return plan;
    if (auto direct = directParseCall(*plan.graph.graph, *graphs.registry)) {
        plan.kind = ParsePlan::Kind::Direct;
        plan.direct = std::move(*direct);
    }
    return plan;
}

}  // namespace kovra::resolvers
