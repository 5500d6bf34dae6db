// Format rules: the text of one segment's path component, from a context.

#include <kovra/resolvers/generic_resolver_impl.h>

#include <exception>

#include <kovra/expressions/expression_evaluator.h>

#include "compiled_schema.h"
#include "context_values.h"
#include "credential_masking.h"
#include "format_references.h"
#include "format_rules.h"
#include "functor_templates.h"
#include "resolver_loggers.h"
#include "graph_cache.h"

namespace kovra::resolvers {
namespace {

const std::vector<CompiledFormatRule> kNoRules;

// A functor that raised fails only its rule, like any failed rule; its error
// is logged so that it does not go unseen.
void reportFunctorError(spdlog::logger& logger, const KovraSegment& segment, const FormatResult& result) {
    if (result.success) return;
    const std::string& message = result.message;
    if (message.find("Error executing write functor ") == std::string::npos &&
        message.find("Template error: ") == std::string::npos)
        return;
    if (logger.should_log(spdlog::level::warn))
        logger.warn("Format rule of '{}' failed: {}", segment.name, maskPassword(message));
}

// A rule's text as its successful result, written into `result`.
void renderInto(FormatResult& result, std::string&& output) {
    static const std::string kSuccess = "Success";
    result.success = true;
    result.message = kSuccess;
    result.output = std::move(output);
}

FormatResult rendered(std::string output) {
    FormatResult result;
    renderInto(result, std::move(output));
    return result;
}

// The text of a reference's value; a failed look-up or conversion is a
// missing value. `key` is a dotted key or a compiled one. `non_finite` is set
// when the value is a number that is not finite.
template <class Key>
std::optional<std::string> referenceText(const AnyMap& context, const Key& key, std::string_view spec,
                                         bool& non_finite) {
    try {
        return contextValueToString(findContextValue(context, key), spec, &non_finite);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// conditionMet for a compiled rule.
bool conditionMet(const CompiledFormatRule& rule, const AnyMap& context) {
    if (!rule.conditional) return true;
    for (const auto& key : rule.condition_keys)
        if ((findContextValue(context, key) != nullptr) != rule.condition_exists) return false;
    return true;
}

// What substituteFormatReferences makes of the template's text with the
// context's values.
std::optional<std::string> renderTemplate(const CompiledTemplate& compiled, const AnyMap& context,
                                          bool& non_finite) {
    std::string out;
    for (const auto& piece : compiled.pieces) {
        const std::optional<std::string> value = referenceText(context, piece.key, piece.spec, non_finite);
        if (!value) return std::nullopt;
        out += piece.literal;
        out += *value;
    }
    out += compiled.tail;
    return out;
}

// The placeholder-pass text of a value: placeholders, texts and integers.
std::optional<std::string> placeholderPassText(const std::any* value) {
    if (!value) return std::nullopt;
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) return placeholder->value();
    if (const auto* text = std::any_cast<std::string>(value)) return *text;
    if (const auto* number = std::any_cast<int>(value)) return std::to_string(*number);
    return std::nullopt;
}

const PlaceholderValue* firstPlaceholder(const std::string& text, const AnyMap& context) {
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end))
        if (const std::any* value = findContextValue(context, ref->key))
            if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) return placeholder;
    return nullptr;
}

// The graph position N of a nested call's placeholder name "__nested_N__".
std::optional<std::size_t> nestedCallIndex(std::string_view name) {
    constexpr std::string_view kPrefix = "__nested_";
    constexpr std::string_view kSuffix = "__";
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    std::size_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || index > 1000000) return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

// The inputs of a functor expression: dynamic texts with their references
// filled (a reference without a value ends the filling with the text reached
// so far), literals as they are.
template <class Value>
std::vector<InputValue> functorInputs(const KovraExpression& expression, Value&& value) {
    std::vector<InputValue> inputs;
    inputs.reserve(expression.inputs.size());
    for (const auto& input : expression.inputs) {
        if (!input.is_dynamic) {
            inputs.push_back(input.value);
            continue;
        }
        std::string reached;
        auto filled = substituteFormatReferences(std::get<std::string>(input.value), value, &reached);
        inputs.emplace_back(filled ? std::move(*filled) : std::move(reached));
    }
    return inputs;
}

}  // namespace

FormatResult GenericResolver::Impl::evaluateFormatExpressions(
    const KovraSegment& segment, const AnyMap& context, const std::string& current_path,
    const std::shared_ptr<KovraSchema>& schema) {
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledSegment& compiled = loose.segment(segment);
    return formatSegmentRules(*this, compiled, context, current_path, SchemaFields::of(schema, loose),
                              nullptr);
}

FormatResult formatSegmentRules(GenericResolver::Impl& impl, const CompiledSegment& compiled,
                                const AnyMap& context, const std::string& current_path,
                                const SchemaFields& schema, SharedFormatState* shared, bool* non_finite) {
    const SegmentCore& core = schema.core(compiled);
    const KovraSegment& segment = core.def;
    if (non_finite) *non_finite = false;
    spdlog::logger* logger = &walkLogger();
    // Texts are masked for the log only when the line is written.
    const bool logging = logger->should_log(spdlog::level::debug);
    if (shared && !shared->holds_placeholder) shared->holds_placeholder = holdsPlaceholder(context);
    const bool placeholders = !shared || *shared->holds_placeholder;

    // Placeholders in the context short-cut every rule and condition.
    for (const auto& rule : placeholders ? core.format : kNoRules) {
        const auto* expressions = rule.expressions;
        if (!expressions) continue;
        for (const auto& text : *expressions) {
            const PlaceholderValue* placeholder = firstPlaceholder(text, context);
            if (!placeholder) continue;
            if (text.front() == '$') {
                if (logging)
                    logger->debug("Write placeholder (functor shortcut) for '{}': '{}'", segment.name,
                                  maskPassword(placeholder->value()));
                return rendered(placeholder->value());
            }
            auto output = substituteFormatReferences(text, [&](const FormatReference& ref) {
                return placeholderPassText(findContextValue(context, ref.key));
            });
            if (output) {
                if (logging)
                    logger->debug("Write placeholder substitution for '{}': '{}'", segment.name,
                                  maskPassword(*output));
                return rendered(std::move(*output));
            }
        }
    }

    const KovraConfig& config = schema.configuration();

    // Built on the first rule that calls a functor, then shared by the
    // others (and, when the caller keeps one, by later segments).
    std::optional<FunctorContext> own_functor_context;
    std::optional<FunctorContext>& functor_context =
        shared ? shared->functor_context : own_functor_context;
    bool functor_context_ready = false;
    auto functorContext = [&]() -> const FunctorContext& {
        if (!functor_context) {
            functor_context.emplace();
            functor_context->context = context;
        }
        if (!functor_context_ready) {
            functor_context->parent = current_path;
            functor_context->segment = segment.name;
            functor_context_ready = true;
        }
        return *functor_context;
    };
    // Whether the rule being rendered took a number that is not finite.
    bool took_non_finite = false;
    auto fromContext = [&](const FormatReference& ref) {
        return referenceText(context, ref.key, ref.spec, took_non_finite);
    };

    for (const CompiledFormatRule& rule : core.format) {
        took_non_finite = false;
        if (!conditionMet(rule, context)) {
            logger->debug("Write 'when' condition not met for '{}'", segment.name);
            continue;
        }
        const auto* expressions = rule.expressions;
        if (!expressions) continue;
        logger->debug("Write expr for '{}': '{}'", segment.name, expressions->front());
        FormatResult result;
        if (rule.plain) {
            // One plain template: its compiled form stands for the graph.
            if (auto text = renderTemplate(*rule.plain, context, took_non_finite))
                renderInto(result, std::move(*text));
        } else {
            const KovraExpressionGraph& graph = rule.graph.get();
            if (graph.expressions.empty()) {
                logger->debug("Write parse produced 0 expressions for '{}'", segment.name);
                continue;
            }

            if (graph.expressions.size() == 1) {
                const KovraExpression& expression = graph.expressions.back();
                if (isPureTemplate(expression)) {
                    if (auto text = substituteFormatReferences(expression.raw, fromContext))
                        renderInto(result, std::move(*text));
                } else if (rule.direct && !evaluatorShowsDebug()) {
                    result = directFormatCall(*rule.direct, functorInputs(expression, fromContext));
                } else {
                    core::ExpressionEvaluator evaluator(*impl.registry);
                    result = evaluateFormatCall(evaluator, expression, functorInputs(expression, fromContext),
                                                functorContext(), config, fromContext);
                    reportFunctorError(*logger, segment, result);
                }
            } else {
                // Nested calls and texts that read "{_output}" take what earlier
                // expressions of the graph produced: the graph runs as a whole, in
                // order, and the last expression's text is the rule's output.
                std::vector<std::optional<std::string>> produced(graph.expressions.size());
                const std::string* latest = nullptr;
                core::ExpressionEvaluator evaluator(*impl.registry);
                for (std::size_t i = 0; i < graph.expressions.size(); ++i) {
                    const KovraExpression& expression = graph.expressions[i];
                    auto value = [&](const FormatReference& ref) -> std::optional<std::string> {
                        if (const auto nested = nestedCallIndex(ref.key)) {
                            if (*nested < i && produced[*nested]) return *produced[*nested];
                            return std::nullopt;
                        }
                        if (ref.key == "_output" && latest) return *latest;
                        return referenceText(context, ref.key, ref.spec, took_non_finite);
                    };
                    FormatResult step;
                    if (isPureTemplate(expression)) {
                        if (auto text = substituteFormatReferences(expression.raw, value))
                            renderInto(step, std::move(*text));
                    } else {
                        step = evaluateFormatCall(evaluator, expression, functorInputs(expression, value),
                                                  functorContext(), config, value);
                    }
                    if (!step.success) {
                        reportFunctorError(*logger, segment, step);
                        result = FormatResult();
                        break;
                    }
                    produced[i] = step.output;
                    latest = &*produced[i];
                    result = std::move(step);
                }
            }
        }

        if (logging)
            logger->debug("Write result for '{}': success={} output='{}'", segment.name, result.success,
                          maskPassword(result.output));
        if (result.success) {
            if (non_finite) *non_finite = took_non_finite;
            return result;
        }
    }

    FormatResult none;
    none.message = "No format expressions matched";
    return none;
}

}  // namespace kovra::resolvers
