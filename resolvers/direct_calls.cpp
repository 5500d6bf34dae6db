/*
 * Recognises parse-rule graphs built only from one-input calls of the built-in lower, upper and
 * title case functors, and runs them without the expression evaluator. directParseCall checks a
 * graph once, when the rule is compiled, and turns each expression into a conversion function, an
 * input (the component or one match group) and the graph outputs it feeds. At run time, runInto
 * checks every call before writing any value, so a rule that must fall back to the evaluator
 * leaves its outputs untouched. On the format side, the functor instance is returned and later
 * called with an empty context.
 */
#include "direct_calls.h"

#include <algorithm>
#include <typeinfo>

#include <kovra/core/logging.h>
#include <kovra/core/string_utils.h>
#include <kovra/functors/case_conversion.h>

#include "match_groups.h"

namespace kovra::resolvers {
namespace {

// The group number N of the text "{group[N]}" as the rules name groups (in
// decimal, no sign or leading zero), or -1 for "{value}"; nothing for any
// other text.
std::optional<int> inputGroup(const std::string& text) {
    // "{value}" maps to -1, which Call::group reads as the whole component rather than a match
    // group.
    if (text == "{value}") return -1;
    constexpr std::string_view kOpen = "{group[";
    constexpr std::string_view kClose = "]}";
    // The strict less-or-equal test needs at least one character between "{group[" and "]}", so
    // "{group[]}" is rejected here.
    if (text.size() <= kOpen.size() + kClose.size() || text.compare(0, kOpen.size(), kOpen) != 0 ||
        text.compare(text.size() - kClose.size(), kClose.size(), kClose) != 0)
        return std::nullopt;
    const std::string digits = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    // At most six digits keeps the number within 999999, so number * 10 cannot overflow int. "0"
    // passes, but "07" fails. For example, "{group[12]}" yields digits "12", which builds 1 and
    // then 12.
    if (digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

bool evaluatorShowsDebug() {
    // getLogger makes a logger on its first request and never drops one.
    static spdlog::logger& logger = *core::getLogger("kovra.expression_evaluator");
    return logger.should_log(spdlog::level::debug);
}

namespace {

// The registry's instance for the expression's functor, when it is one of the
// built-in case functors, with its conversion.
std::pair<std::shared_ptr<IFunctor>, CaseConversion> builtinCase(const KovraExpression& expression,
                                                                 core::Registry& registry) {
    // A template's text around the call is the evaluator's own work.
    if (!expression.functor_info || expression.raw.compare(0, 9, "TEMPLATE:") == 0 ||
        expression.functor_name == "__identity__")
        return {};
    auto functor = registry.getFunctor(expression.functor_info->uid);
    if (!functor) return {};
    const IFunctor& instance = *functor;
    // typeid gives the dynamic type and is compared for exact equality, so a class derived from a
    // case functor does not match and its rule runs through the evaluator.
    const std::type_info& type = typeid(instance);
    if (type == typeid(functors::ConvertLowerCaseFunctor)) return {std::move(functor), &core::toLower};
    if (type == typeid(functors::ConvertUpperCaseFunctor)) return {std::move(functor), &core::toUpper};
    if (type == typeid(functors::ConvertTitleCaseFunctor)) return {std::move(functor), &core::toTitle};
    return {};
}

}  // namespace

CaseConversion builtinCaseConversion(const KovraExpression& expression, core::Registry& registry) {
    return builtinCase(expression, registry).second;
}

std::shared_ptr<IFunctor> builtinCaseFunctor(const KovraExpression& expression, core::Registry& registry) {
    return builtinCase(expression, registry).first;
}

std::optional<DirectParseCall> directParseCall(const KovraExpressionGraph& graph, core::Registry& registry) {
    // An empty graph has no direct form.
    if (graph.expressions.empty()) return std::nullopt;
    // An expression that reads another's outputs is wired to it; and no
    // output may stand for a name the inputs read ("value", "group[N]").
    for (const auto& [producer, consumer] : graph.connections)
        if (producer.first >= 0 && consumer.first >= 0) return std::nullopt;
    DirectParseCall direct;
    for (const KovraExpression& expression : graph.expressions) {
        // Every expression must be a parse call with exactly one dynamic text input naming
        // "{value}" or "{group[N]}". Any other expression sends the whole graph to the evaluator.
        if (expression.mode != ExpressionMode::Parse || expression.inputs.size() != 1) return std::nullopt;
        const ExpressionInput& input = expression.inputs.front();
        const auto* text = std::get_if<std::string>(&input.value);
        if (!input.is_dynamic || !text) return std::nullopt;
        const auto group = inputGroup(*text);
        if (!group) return std::nullopt;
        DirectParseCall::Call call;
        call.convert = builtinCaseConversion(expression, registry);
        // One expression with a functor other than a built-in case functor makes the whole graph
        // indirect.
        if (!call.convert) return std::nullopt;
        call.group = *group;
        for (const auto& name : expression.outputs)
            if (name == "value" || name.compare(0, 6, "group[") == 0) return std::nullopt;
        for (const auto& output : expression.functor_outputs) {
            if (output.name == "value" || output.name.compare(0, 6, "group[") == 0) return std::nullopt;
            // Only outputs the graph keeps are recorded, each once per call and in the functor's
            // order.
            if (std::find(graph.outputs.begin(), graph.outputs.end(), output.name) != graph.outputs.end() &&
                std::find(call.outputs.begin(), call.outputs.end(), output.name) == call.outputs.end())
                call.outputs.push_back(output.name);
        }
        direct.calls.push_back(std::move(call));
    }
    return direct;
}

bool DirectParseCall::runInto(const std::string& component, const MatchGroups* match, DirectValues& values) const {
    // This first pass writes nothing into `values`, so returning false anywhere in it leaves the
    // caller's values as they were.
    if (evaluatorShowsDebug()) return false;
    std::string group_text;
    for (const Call& call : calls) {
        const std::string* input = &component;
        if (call.group >= 0) {
            // A group past the end of the match, or no match at all, falls back to the evaluator.
            if (!match || static_cast<std::size_t>(call.group) >= match->size()) return false;
            group_text = (*match)[static_cast<std::size_t>(call.group)].str();
            input = &group_text;
        }
        // The evaluator fills a value holding a brace again.
        if (input->find('{') != std::string::npos) return false;
    }
    for (const Call& call : calls) {
        // A call with no kept outputs is skipped entirely, and its conversion never runs.
        if (call.outputs.empty()) continue;
        // The group is read a second time. The first pass has already shown that `match` is
        // non-null and the index is in range.
        const std::string value = call.convert(call.group >= 0 ? (*match)[static_cast<std::size_t>(call.group)].str()
                                                               : component);
        // Every output but the last receives a copy of the value, and the last one takes it by
        // move.
        for (std::size_t n = 0; n + 1 < call.outputs.size(); ++n) values.add(call.outputs[n], value);
        values.add(call.outputs.back(), std::move(value));
    }
    return true;
}

std::optional<ParseResult> DirectParseCall::run(const std::string& component, const MatchGroups* match) const {
    DirectValues values;
    if (!runInto(component, match, values)) return std::nullopt;
    ParseResult result;
    result.success = true;
    result.message = "Graph evaluation completed";
    // values.find returns the value made last, so a later call wins on a shared name, while the
    // emplace check keeps each name only once.
    for (const Call& call : calls)
        for (const auto& name : call.outputs)
            if (!result.outputs.count(name)) result.outputs.emplace(name, ResolvedValue{*values.find(name), false});
    return result;
}

FormatResult directFormatCall(IFunctor& functor, const std::vector<InputValue>& inputs) {
    // One empty context is shared by every call, since these functors read no context.
    static const FunctorContext kNoContext;
    return functor.format(inputs, kNoContext);
}

}  // namespace kovra::resolvers
