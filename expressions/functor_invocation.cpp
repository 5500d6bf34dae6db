// Evaluation of single expressions: identity copies, functor calls in both
// directions, template formatting, and the variables a functor receives.

#include <kovra/expressions/expression_evaluator.h>

#include <exception>
#include <optional>
#include <string_view>

#include <kovra/core/registry.h>

#include "reference_filling.h"

namespace kovra::core {
namespace {

// A template expression's raw text has the form TEMPLATE:<pattern>|FUNCTOR:<call>, and "_output"
// is the reference name that the functor's formatted text fills in the pattern.
constexpr std::string_view kTemplateMarker = "TEMPLATE:";
constexpr std::string_view kFunctorMarker = "FUNCTOR:";
constexpr std::string_view kOutputKey = "_output";

// A failed result of either kind: a default-constructed Result that carries only the message.
template <typename Result>
Result failure(std::string message) {
    Result result;
    result.message = std::move(message);
    return result;
}

// The schema variables configured for this functor's uid. The result is null when there is no
// entry or when the stored value is not an AnyMap, since the pointer form of any_cast yields null
// then.
const AnyMap* functorVariables(const KovraFunctorInfo& info, const KovraConfig& config) {
    const auto entry = config.functor_variables.find(info.uid);
    if (entry == config.functor_variables.end()) return nullptr;
    return std::any_cast<AnyMap>(&entry->second);
}

// Without schema variables the functor context equals the caller's, so the
// common case passes it on without copying the context.
class CallContext {
public:
    CallContext(const FunctorContext& context, const KovraFunctorInfo& info,
                const KovraConfig& config)
        : context_(&context) {
        const AnyMap* own = functorVariables(info, config);
        // A merge is needed as soon as global variables exist or the functor has a non-empty
        // variable table. An empty own table alone still reuses the caller's context.
        needs_merge_ = !config.global_variables.empty() || (own && !own->empty());
    }
    bool needsMerge() const { return needs_merge_; }
    // After this call, context_ points into merged_, so the object must stay where it is while
    // get() is in use.
    void use(FunctorContext merged) {
        merged_ = std::move(merged);
        context_ = &*merged_;
    }
    const FunctorContext& get() const { return *context_; }

private:
    const FunctorContext* context_;
    std::optional<FunctorContext> merged_;
    bool needs_merge_ = false;
};

// The template filled from "_output" and the caller's text context entries,
// which win over the functor's output under the same key.
std::string fillTemplate(const std::string& text, const std::string& output, const AnyMap& context) {
    detail::ReferenceFiller filler(text);
    bool output_filled = false;
    for (const auto& [key, value] : context) {
        if (filler.finished()) break;
        // Output is filled at the place "_output" takes in the ascending walk. Keys sorting before
        // it, such as "Name" (since 'N' < '_'), fill first, and keys after it, such as "a", also
        // search the inserted output. A string entry named exactly "_output" is filled instead and
        // so wins, while a non-string one does not count.
        if (!output_filled && std::string_view(key) >= kOutputKey) {
            output_filled = true;
            if (key != kOutputKey || !std::any_cast<std::string>(&value)) {
                filler.fill(kOutputKey, output);
            }
        }
        if (const auto* entry = std::any_cast<std::string>(&value)) filler.fill(key, *entry);
    }
    // No key sorted at or after "_output", or the context was empty, so the output is filled last.
    if (!output_filled) filler.fill(kOutputKey, output);
    return filler.take();
}

}  // namespace

ParseResult ExpressionEvaluator::evaluateParseExpression(const KovraExpression& expression,
                                                         const std::vector<InputValue>& inputs,
                                                         const FunctorContext& context,
                                                         const KovraConfig& config) {
    constexpr std::string_view kIdentity = "__identity__";
    // The identity functor needs no registry lookup. Output i takes input i when that input is a
    // string, and any other output gets a default ResolvedValue: with inputs ("a", 5) and outputs
    // x, y, z, only x receives "a".
    if (expression.functor_name == kIdentity) {
        ParseResult result;
        result.success = true;
        for (std::size_t i = 0; i < expression.functor_outputs.size(); ++i) {
            ResolvedValue value;
            if (i < inputs.size()) {
                if (const auto* text = std::get_if<std::string>(&inputs[i])) value.value = *text;
            }
            result.outputs[expression.functor_outputs[i].name] = std::move(value);
        }
        return result;
    }
    if (!expression.functor_info) {
        return failure<ParseResult>("No functor information for expression: " + expression.raw);
    }
    const KovraFunctorInfo& info = *expression.functor_info;
    const auto functor = registry.getFunctor(info.uid);
    if (!functor) return failure<ParseResult>("Could not instantiate functor: " + info.name);
    CallContext call(context, info, config);
    // Merged only when schema variables exist; otherwise the caller's context reaches the functor
    // unchanged.
    if (call.needsMerge()) call.use(createFunctorContext(info, context, config));
    try {
        // Only exceptions derived from std::exception become failure results; others propagate.
        return functor->parse(inputs, expression.functor_outputs, call.get());
    } catch (const std::exception& error) {
        return failure<ParseResult>("Error executing read functor " + info.name + ": " +
                                    error.what());
    }
}

FormatResult ExpressionEvaluator::evaluateFormatExpression(const KovraExpression& expression,
                                                           const std::vector<InputValue>& inputs,
                                                           const FunctorContext& context,
                                                           const KovraConfig& config) {
    // Raw text starting with the template marker takes the template path instead of a plain
    // functor call.
    if (expression.raw.compare(0, kTemplateMarker.size(), kTemplateMarker) == 0) {
        return evaluateTemplateExpression(expression, inputs, context, config);
    }
    if (!expression.functor_info) {
        return failure<FormatResult>("No functor information for expression: " + expression.raw);
    }
    const KovraFunctorInfo& info = *expression.functor_info;
    const auto functor = registry.getFunctor(info.uid);
    if (!functor) return failure<FormatResult>("Could not instantiate functor: " + info.name);
    CallContext call(context, info, config);
    if (call.needsMerge()) call.use(createFunctorContext(info, context, config));
    try {
        return functor->format(inputs, call.get());
    } catch (const std::exception& error) {
        return failure<FormatResult>("Error executing write functor " + info.name + ": " +
                                     error.what());
    }
}

FormatResult ExpressionEvaluator::evaluateTemplateExpression(const KovraExpression& expression,
                                                             const std::vector<InputValue>& inputs,
                                                             const FunctorContext& context,
                                                             const KovraConfig& config) {
    const std::string& raw = expression.raw;
    const std::size_t bar = raw.find('|');
    // The first '|' splits the pattern from the call, so a pattern cannot hold '|'. The marker
    // holds no '|', so a matching raw has bar at least the marker's length and the substr below
    // stays valid: "TEMPLATE:Hi {_output}|FUNCTOR:$up" gives pattern "Hi {_output}".
    if (bar == std::string::npos || raw.compare(0, kTemplateMarker.size(), kTemplateMarker) != 0 ||
        raw.compare(bar + 1, kFunctorMarker.size(), kFunctorMarker) != 0) {
        return failure<FormatResult>("Invalid template expression format");
    }
    const std::string pattern = raw.substr(kTemplateMarker.size(), bar - kTemplateMarker.size());
    if (!expression.functor_info) {
        return failure<FormatResult>("No functor information for template expression");
    }
    const KovraFunctorInfo& info = *expression.functor_info;
    const auto functor = registry.getFunctor(info.uid);
    if (!functor) return failure<FormatResult>("Could not instantiate functor");
    CallContext call(context, info, config);
    if (call.needsMerge()) call.use(createFunctorContext(info, context, config));
    try {
        FormatResult formatted = functor->format(inputs, call.get());
        // A functor failure is returned as is, message included.
        if (!formatted.success) return formatted;
        FormatResult result;
        result.success = true;
        result.message = "Template formatted successfully";
        // The pattern is filled from the caller's context entries, not from the merged variables.
        result.output = fillTemplate(pattern, formatted.output, context.context);
        return result;
    } catch (const std::exception& error) {
        // Exceptions from the functor call and from the filling both land here.
        return failure<FormatResult>(std::string("Template error: ") + error.what());
    }
}

FunctorContext ExpressionEvaluator::createFunctorContext(const KovraFunctorInfo& info,
                                                         const FunctorContext& context,
                                                         const KovraConfig& config) {
    // Later writes win: global variables first, then the functor's own, then the caller's
    // variables. Context, parent and segment come from the caller unchanged.
    FunctorContext merged;
    merged.variables = config.global_variables;
    if (const AnyMap* own = functorVariables(info, config)) {
        for (const auto& [key, value] : *own) merged.variables[key] = value;
    }
    for (const auto& [key, value] : context.variables) merged.variables[key] = value;
    merged.context = context.context;
    merged.parent = context.parent;
    merged.segment = context.segment;
    return merged;
}

std::shared_ptr<IFunctor> ExpressionEvaluator::getFunctorInstance(const KovraFunctorInfo& info) {
    // The result may be null; the evaluate methods test for that before calling it.
    return registry.getFunctor(info.uid);
}

}  // namespace kovra::core
