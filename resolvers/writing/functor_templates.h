#pragma once

// Format expressions with text around a functor call ("{a}_$lower({b})"):
// the call gives "{_output}", and every other reference of the text around it
// is filled by the caller's own rules (dotted keys, numbers, "{key:style}"), as
// any format reference is. A reference without a value fails the expression,
// so that no written text keeps a "{...}" of its template.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kovra/core/records.h>
#include <kovra/expressions/expression_evaluator.h>

#include "../common/format_references.h"

namespace kovra::resolvers {

// The template and the call of a template expression's raw text
// ("TEMPLATE:<template>|FUNCTOR:<call>"); nothing for any other expression,
// and for a raw text the evaluator refuses as a template.
struct FunctorTemplate {
    std::string_view text;
    std::string_view call;
};
std::optional<FunctorTemplate> functorTemplate(const std::string& raw);

// The expression with its template cut down to "{_output}": the evaluator
// then gives the functor's output (or the context's own "_output" text, which
// stands for it) with nothing else filled.
KovraExpression outputOnlyTemplate(const KovraExpression& expression, std::string_view call);

// The failure of a template whose reference has no value.
FormatResult unfilledTemplateReference(std::string_view key);

// What `evaluate` (const KovraExpression& -> FormatResult, the evaluator's
// evaluateFormatExpression with the caller's inputs and context) gives for the
// expression, except that a template expression's text is filled by `value`
// (FormatReference -> std::optional<std::string>), "{_output}" standing for
// the functor's output.
template <class Evaluate, class Value>
FormatResult evaluateFilledTemplate(const KovraExpression& expression, Evaluate&& evaluate, Value&& value) {
    const std::optional<FunctorTemplate> parts = functorTemplate(expression.raw);
    if (!parts) return evaluate(expression);
    FormatResult result = evaluate(outputOnlyTemplate(expression, parts->call));
    if (!result.success) return result;
    std::string_view unfilled;
    auto filled = substituteFormatReferences(parts->text, [&](const FormatReference& ref) {
        std::optional<std::string> text = ref.key == "_output" ? std::optional<std::string>(result.output)
                                                               : value(ref);
        if (!text) unfilled = ref.key;
        return text;
    });
    if (!filled) return unfilledTemplateReference(unfilled);
    result.output = std::move(*filled);
    return result;
}

// evaluateFilledTemplate with the evaluator's evaluateFormatExpression. The
// functor's inputs are the ones given, whatever the expression.
template <class Value>
FormatResult evaluateFormatCall(core::ExpressionEvaluator& evaluator, const KovraExpression& expression,
                                const std::vector<InputValue>& inputs, const FunctorContext& context,
                                const KovraConfig& config, Value&& value) {
    return evaluateFilledTemplate(
        expression,
        [&](const KovraExpression& call) { return evaluator.evaluateFormatExpression(call, inputs, context, config); },
        value);
}

}  // namespace kovra::resolvers
