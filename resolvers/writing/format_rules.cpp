// Format rules: the text of one segment's path component, from a context.

#include <kovra/resolvers/generic_resolver_impl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>

#include <kovra/expressions/expression_evaluator.h>

#include "../snapshot/snapshot.h"
#include "../common/context_values.h"
#include "../common/credential_masking.h"
#include "../common/format_references.h"
#include "format_rules.h"
#include "functor_templates.h"
#include "debug_lines.h"
#include "../common/resolver_loggers.h"
#include "../snapshot/graph_cache.h"

namespace kovra::resolvers {
namespace {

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

const std::string& successMessage() {
    static const std::string& kSuccess = *new std::string("Success");  // never destroyed, for calls during exit
    return kSuccess;
}

// A result that holds nothing yet, as a rule that has not rendered starts;
// its message is set when it is given.
void clearResult(FormatResult& result) {
    result.success = false;
    result.output.clear();
    result.matches.clear();
}

// A rule's text as its successful result, written into `result`.
void renderInto(FormatResult& result, std::string&& output) {
    result.success = true;
    if (result.message != successMessage()) result.message = successMessage();
    result.output = std::move(output);
    result.matches.clear();
}

// The text of a reference's value; a failed look-up or conversion is a
// missing value. `key` is a dotted key or a compiled one. `non_finite` is set
// when the value is a number that is not finite.
template <class Key>
std::optional<std::string> referenceText(const ContextView& context, const Key& key, std::string_view style,
                                         bool& non_finite) {
    try {
        return contextValueToString(context.find(key), style, &non_finite);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The text of a value appended to `out`; false for a missing value, or one
// whose conversion fails.
bool appendValueText(std::string& out, const std::any* value, std::string_view style, bool& non_finite) {
    try {
        return appendContextValue(out, value, style, &non_finite);
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a rule's "when" condition holds.
bool conditionMet(const RuleCondition& condition, const ContextView& context) {
    if (!condition.conditional) return true;
    for (const auto& key : condition.keys)
        if ((context.find(key) != nullptr) != condition.exists) return false;
    return true;
}

// `size` bytes copied, as most pieces of a component are a few bytes long,
// without a call; the end of the copy.
inline char* copyText(char* to, const char* from, std::size_t size) {
    if (size > 16) {
        std::memcpy(to, from, size);
    } else if (size >= 8) {
        std::uint64_t head;
        std::uint64_t end;
        std::memcpy(&head, from, 8);
        std::memcpy(&end, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &end, 8);
    } else if (size >= 4) {
        std::uint32_t head;
        std::uint32_t end;
        std::memcpy(&head, from, 4);
        std::memcpy(&end, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &end, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
    return to + size;
}

enum class Rendering { Done, Missing, Other };

// A number of `size` characters written after `padding` zeros, its sign
// before them, as appendContextValue writes it. The digits of a negative
// number are those of its magnitude, taken unsigned: the smallest int has no
// positive counterpart.
char* writePadded(char* at, int number, std::size_t size, std::size_t padding) {
    auto magnitude = static_cast<unsigned>(number);
    if (number < 0) {
        *at++ = '-';
        magnitude = 0u - magnitude;
        --size;
    }
    std::memset(at, '0', padding);
    at += padding;
    return std::to_chars(at, at + size, magnitude).ptr;
}

// A template whose values are all texts, or integers under plain styles, as
// most are: their texts measured first and the output written at once, as
// the general rendering would write it. Other when a value is of another
// kind, or a number's style does not read plainly; Missing when one is absent.
Rendering renderTextsAndNumbers(std::string& out, const CompiledTemplate& compiled, const std::any* const* values) {
    // A text's bytes, or a number's digits with their padding: the digits
    // are written in the second pass, so nothing of them is kept.
    struct Span {
        const char* data;  // null for a number, kept in `numbers`
        std::uint32_t size;
        std::uint32_t padding;
    };
    const std::size_t count = compiled.pieces.size();
    Span spans[kLookedUpOnce];
    int numbers[kLookedUpOnce];
    std::size_t total = compiled.literal_size;
    for (std::size_t n = 0; n < count; ++n) {
        const std::any* value = values[n];
        if (!value) return Rendering::Missing;
        if (const auto* text = std::any_cast<std::string>(value)) {
            spans[n] = {text->data(), static_cast<std::uint32_t>(text->size()), 0};
        } else if (const auto* number = std::any_cast<int>(value)) {
            const CompiledTemplate::Piece& piece = compiled.pieces[n];
            if (!piece.plain_style) return Rendering::Other;
            char digits[16];
            const auto length =
                static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *number).ptr - digits);
            const auto width = static_cast<std::size_t>(piece.width);
            spans[n] = {nullptr, static_cast<std::uint32_t>(length),
                        static_cast<std::uint32_t>(width > length ? width - length : 0)};
            numbers[n] = *number;
        } else {
            return Rendering::Other;
        }
        total += std::size_t{spans[n].size} + spans[n].padding;
    }
    out.resize(total);
    char* at = out.data();
    for (std::size_t n = 0; n < count; ++n) {
        const std::string& literal = compiled.pieces[n].literal;
        at = copyText(at, literal.data(), literal.size());
        const Span& span = spans[n];
        if (span.data)
            at = copyText(at, span.data, span.size);
        else if (!span.padding)
            at = std::to_chars(at, at + span.size, numbers[n]).ptr;
        else
            at = writePadded(at, numbers[n], span.size, span.padding);
    }
    copyText(at, compiled.tail.data(), compiled.tail.size());
    return Rendering::Done;
}

bool renderEachValue(std::string& out, const CompiledTemplate& compiled, const ContextView& context,
                     const std::any* const* values, bool& non_finite);

// What substituteFormatReferences makes of the template's text with the
// context's values, written into `out`; false when a reference has no value.
// `values`, when given, are the references' values, looked up already.
bool renderTemplate(std::string& out, const CompiledTemplate& compiled, const ContextView& context,
                    const std::any* const* values, bool& non_finite) {
    const std::size_t count = compiled.pieces.size();
    const std::any* looked_up[kLookedUpOnce];
    if (!values && count <= kLookedUpOnce) {
        for (std::size_t n = 0; n < count; ++n) looked_up[n] = context.find(compiled.pieces[n].key);
        values = looked_up;
    }
    if (values) {
        const Rendering rendering = renderTextsAndNumbers(out, compiled, values);
        if (rendering != Rendering::Other) return rendering == Rendering::Done;
    }
    return renderEachValue(out, compiled, context, values, non_finite);
}

// renderTemplate for values of any kind, each converted as it is appended.
// Out of line, as few templates need it.
[[gnu::noinline]] bool renderEachValue(std::string& out, const CompiledTemplate& compiled, const ContextView& context,
                                       const std::any* const* values, bool& non_finite) {
    const std::size_t count = compiled.pieces.size();
    out.clear();
    for (std::size_t n = 0; n < count; ++n) {
        const CompiledTemplate::Piece& piece = compiled.pieces[n];
        if (!piece.literal.empty()) out += piece.literal;
        if (!appendValueText(out, values ? values[n] : context.find(piece.key), piece.style, non_finite))
            return false;
    }
    if (!compiled.tail.empty()) out += compiled.tail;
    return true;
}

bool isPlaceholder(const std::any* value) {
    // Texts and integers, which most values are, are told apart first: each
    // kind missed costs a look at the value's type.
    return value && !std::any_cast<std::string>(value) && !std::any_cast<int>(value) &&
           std::any_cast<PlaceholderValue>(value);
}

// The placeholder-pass text of a value: placeholders, texts and integers.
std::optional<std::string> placeholderPassText(const std::any* value) {
    if (!value) return std::nullopt;
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) return placeholder->value();
    if (const auto* text = std::any_cast<std::string>(value)) return *text;
    if (const auto* number = std::any_cast<int>(value)) return std::to_string(*number);
    return std::nullopt;
}

const PlaceholderValue* firstPlaceholder(const std::string& text, const ContextView& context) {
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end))
        if (const std::any* value = context.find(ref->key))
            if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) return placeholder;
    return nullptr;
}

// Placeholders in the context short-cut every rule and condition: the first
// text that refers to one gives the result, written into `result` (true).
bool formatFromPlaceholder(FormatResult& result, const SegmentCore& core, const ContextView& context,
                           spdlog::logger& logger, bool logging) {
    const KovraSegment& segment = core.def;
    for (const auto& rule : core.format) {
        const auto* expressions = rule.expressions;
        if (!expressions) continue;
        for (const auto& text : *expressions) {
            const PlaceholderValue* placeholder = firstPlaceholder(text, context);
            if (!placeholder) continue;
            if (text.front() == '$') {
                if (logging)
                    debugLine(logger, "Write placeholder (functor shortcut) for '{}': '{}'", segment.name,
                              maskPassword(placeholder->value()));
                renderInto(result, std::string(placeholder->value()));
                return true;
            }
            auto output = substituteFormatReferences(text, [&](const FormatReference& ref) {
                return placeholderPassText(context.find(ref.key));
            });
            if (output) {
                if (logging)
                    debugLine(logger, "Write placeholder substitution for '{}': '{}'", segment.name,
                              maskPassword(*output));
                renderInto(result, std::move(*output));
                return true;
            }
        }
    }
    return false;
}

// formatFromPlaceholder for a segment whose rules are plain templates, from
// `values`, their references' values in order.
bool formatFromPlaceholderValues(FormatResult& result, const SegmentCore& core, const std::any* const* values,
                                 spdlog::logger& logger, bool logging) {
    for (const FormatPlan& rule : core.format) {
        if (rule.kind == FormatPlan::Kind::Skip) continue;
        const CompiledTemplate& compiled = rule.text;
        const std::any* const* own = values;
        values += compiled.pieces.size();
        if (std::none_of(own, values, isPlaceholder)) continue;
        std::string output;
        bool abandoned = false;
        for (std::size_t n = 0; n < compiled.pieces.size() && !abandoned; ++n) {
            output += compiled.pieces[n].literal;
            if (auto text = placeholderPassText(own[n]))
                output += *text;
            else
                abandoned = true;
        }
        if (abandoned) continue;
        output += compiled.tail;
        if (logging)
            debugLine(logger, "Write placeholder substitution for '{}': '{}'", core.def.name, maskPassword(output));
        renderInto(result, std::move(output));
        return true;
    }
    return false;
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

// functorInputs for compiled inputs (FormatPlan::inputs), their references'
// values read through `context`.
std::vector<InputValue> compiledFunctorInputs(const KovraExpression& expression,
                                              const std::vector<std::optional<CompiledTemplate>>& compiled,
                                              const ContextView& context, bool& non_finite) {
    std::vector<InputValue> inputs;
    inputs.reserve(expression.inputs.size());
    for (std::size_t i = 0; i < expression.inputs.size(); ++i) {
        const ExpressionInput& input = expression.inputs[i];
        if (!compiled[i]) {
            inputs.push_back(input.value);
            continue;
        }
        const CompiledTemplate& text = *compiled[i];
        std::string filled;
        bool stopped = false;
        for (const auto& piece : text.pieces) {
            const std::size_t reached = filled.size();
            filled += piece.literal;
            if (appendValueText(filled, context.find(piece.key), piece.style, non_finite)) continue;
            // The text reached so far: the rest of the input's text from this reference on.
            filled.resize(reached);
            filled.append(std::get<std::string>(input.value), piece.begin - piece.literal.size(), std::string::npos);
            stopped = true;
            break;
        }
        if (!stopped) filled += text.tail;
        inputs.emplace_back(std::move(filled));
    }
    return inputs;
}

// The functor context of one segment's formatting: a copy of the context,
// made on the first rule that calls a functor and then shared by the others
// (and, when the caller keeps it, by later segments).
class FunctorContextSource {
public:
    FunctorContextSource(std::optional<FunctorContext>& kept, const ContextView& context,
                         const std::string& current_path, const std::string& segment)
        : kept_(kept), context_(context), current_path_(current_path), segment_(segment) {}

    const FunctorContext& get() {
        if (!kept_) {
            kept_.emplace();
            kept_->context = context_.copy();
        }
        if (!ready_) {
            kept_->parent = current_path_;
            kept_->segment = segment_;
            ready_ = true;
        }
        return *kept_;
    }

private:
    std::optional<FunctorContext>& kept_;
    const ContextView& context_;
    const std::string& current_path_;
    const std::string& segment_;
    bool ready_ = false;
};

// One call of a functor (FormatPlan Direct and Call) rendered into `result`:
// the built-in functor called directly, or the call made through the
// evaluator, its text around the call filled from the context.
void formatCall(FormatResult& result, GenericResolver::Impl& impl, const FormatPlan& rule,
                const KovraExpression& expression, bool direct, const KovraSegment& segment,
                const ContextView& context, const KovraConfig& config, FunctorContextSource& functor_context,
                bool& took_non_finite, spdlog::logger& logger) {
    auto fromContext = [&](const FormatReference& ref) {
        return referenceText(context, ref.key, ref.style, took_non_finite);
    };
    const std::vector<InputValue> inputs = rule.inputs_compiled
                                               ? compiledFunctorInputs(expression, rule.inputs, context, took_non_finite)
                                               : functorInputs(expression, fromContext);
    if (direct) {
        result = directFormatCall(*rule.functor, inputs);
        return;
    }
    core::ExpressionEvaluator evaluator(*impl.registry);
    result = evaluateFormatCall(evaluator, expression, inputs, functor_context.get(), config, fromContext);
    reportFunctorError(logger, segment, result);
}

// The general plan of a rule, rendered from its graph into `result` (which
// holds nothing yet). False when the graph holds no expression, which counts
// as no rule.
bool formatGraph(FormatResult& result, GenericResolver::Impl& impl, const FormatPlan& rule,
                 const KovraSegment& segment, const ContextView& context, const KovraConfig& config,
                 FunctorContextSource& functor_context, bool& took_non_finite, spdlog::logger& logger) {
    const KovraExpressionGraph& graph = rule.graph.get();
    if (graph.expressions.empty()) {
        if (takesDebug(logger)) debugLine(logger, "Write parse produced 0 expressions for '{}'", segment.name);
        return false;
    }

    if (graph.expressions.size() == 1) {
        const KovraExpression& expression = graph.expressions.back();
        if (!isPureTemplate(expression)) {
            formatCall(result, impl, rule, expression, false, segment, context, config, functor_context,
                       took_non_finite, logger);
            return true;
        }
        if (auto text = substituteFormatReferences(expression.raw, [&](const FormatReference& ref) {
                return referenceText(context, ref.key, ref.style, took_non_finite);
            }))
            renderInto(result, std::move(*text));
        return true;
    }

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
            return referenceText(context, ref.key, ref.style, took_non_finite);
        };
        FormatResult step;
        if (isPureTemplate(expression)) {
            if (auto text = substituteFormatReferences(expression.raw, value)) renderInto(step, std::move(*text));
        } else {
            step = evaluateFormatCall(evaluator, expression, functorInputs(expression, value),
                                      functor_context.get(), config, value);
        }
        if (!step.success) {
            reportFunctorError(logger, segment, step);
            clearResult(result);
            break;
        }
        produced[i] = step.output;
        latest = &*produced[i];
        result = std::move(step);
    }
    return true;
}

}  // namespace

FormatScope::FormatScope(GenericResolver::Impl& impl, const SchemaFields& schema, SharedFormatState* shared)
    : impl(impl), schema(schema), shared(shared) {
    const spdlog::logger& logger = walkLogger();
    logging = logger.should_log(spdlog::level::debug);
    takes_debug = takesDebug(logger);
    traced = evaluatorShowsDebug();
}

namespace {

// The message of a result, assigned only when it changes: a result that a
// caller reuses mostly holds it already.
void setMessage(FormatResult& result, const std::string& message) {
    if (result.message != message) result.message = message;
}

// Never destroyed, for threads still in calls while the program exits.
const std::string& noRuleMessage() {
    static const std::string& kNoRule = *new std::string("No format expressions matched");
    return kNoRule;
}

// The rule pass's log line of a rule that was rendered, and its answer:
// whether it gave the result.
bool ruleRendered(FormatResult& result, const KovraSegment& segment, bool took_non_finite, bool* non_finite,
                  const FormatScope& scope) {
    if (scope.logging)
        debugLine(walkLogger(), "Write result for '{}': success={} output='{}'", segment.name, result.success,
                  maskPassword(result.output));
    if (!result.success) return false;
    if (non_finite) *non_finite = took_non_finite;
    return true;
}

// A segment whose rules are all templates (SegmentCore::templates_only):
// the placeholder pass and the rules read their references' values, looked
// up once.
void formatTemplates(FormatResult& result, const SegmentCore& core, const ContextView& context, bool* non_finite,
                     const FormatScope& scope) {
    const KovraSegment& segment = core.def;
    const bool messages = !scope.shared || scope.shared->messages;
    // A rule passed over has no pieces.
    const std::any* values[kLookedUpOnce];
    std::size_t count = 0;
    bool placeholder = false;
    for (const FormatPlan& rule : core.format) {
        for (const auto& piece : rule.text.pieces) {
            const std::any* value = context.find(piece.key);
            values[count++] = value;
            placeholder = placeholder || isPlaceholder(value);
        }
    }
    if (placeholder && formatFromPlaceholderValues(result, core, values, walkLogger(), scope.logging)) return;

    const std::any* const* rule_values = values;
    for (const FormatPlan& rule : core.format) {
        // The values of the rule's references, among those looked up.
        const std::any* const* own = rule_values;
        rule_values += rule.text.pieces.size();
        if (!conditionMet(rule.condition, context)) {
            if (scope.takes_debug) debugLine(walkLogger(), "Write 'when' condition not met for '{}'", segment.name);
            continue;
        }
        if (rule.kind == FormatPlan::Kind::Skip) continue;
        if (scope.takes_debug)
            debugLine(walkLogger(), "Write expr for '{}': '{}'", segment.name, rule.expressions->front());
        result.matches.clear();
        bool took_non_finite = false;
        result.success = renderTemplate(result.output, rule.text, context, own, took_non_finite);
        if (!result.success)
            result.output.clear();
        else if (messages)
            setMessage(result, successMessage());
        if (ruleRendered(result, segment, took_non_finite, non_finite, scope)) return;
    }
    clearResult(result);
    if (messages) setMessage(result, noRuleMessage());
}

// A segment with rules of any kind, each run by its plan. Out of line: its
// frame (a functor context among others) would otherwise be taken by every
// segment formatted, templates too, at every level of a write.
[[gnu::noinline]] void formatRules(FormatResult& result, const SegmentCore& core, const ContextView& context,
                 const std::string& current_path, bool* non_finite, const FormatScope& scope) {
    const KovraSegment& segment = core.def;
    spdlog::logger& logger = walkLogger();
    SharedFormatState* shared = scope.shared;
    // Placeholders in the context short-cut every rule and condition.
    if (shared && !shared->holds_placeholder) shared->holds_placeholder = context.holdsPlaceholder();
    const bool placeholders = !shared || *shared->holds_placeholder;
    if (placeholders && formatFromPlaceholder(result, core, context, logger, scope.logging)) return;

    std::optional<FunctorContext> own_functor_context;
    FunctorContextSource functor_context(shared ? shared->functor_context : own_functor_context, context,
                                         current_path, segment.name);
    const KovraConfig& config = scope.schema.configuration();
    for (const FormatPlan& rule : core.format) {
        // Whether the rule being rendered took a number that is not finite.
        bool took_non_finite = false;
        if (!conditionMet(rule.condition, context)) {
            if (scope.takes_debug) debugLine(logger, "Write 'when' condition not met for '{}'", segment.name);
            continue;
        }
        const FormatPlan::Kind kind = scope.traced ? rule.traced() : rule.kind;
        if (kind == FormatPlan::Kind::Skip) continue;
        if (scope.takes_debug)
            debugLine(logger, "Write expr for '{}': '{}'", segment.name, rule.expressions->front());
        clearResult(result);
        switch (kind) {
        case FormatPlan::Kind::Skip:
            break;
        case FormatPlan::Kind::Template:
            if (renderTemplate(result.output, rule.text, context, nullptr, took_non_finite)) {
                result.success = true;
                setMessage(result, successMessage());
            } else {
                result.output.clear();
            }
            break;
        case FormatPlan::Kind::Direct:
        case FormatPlan::Kind::Call:
            formatCall(result, scope.impl, rule, rule.graph.get().expressions.front(),
                       kind == FormatPlan::Kind::Direct, segment, context, config, functor_context, took_non_finite,
                       logger);
            break;
        case FormatPlan::Kind::Graph:
            if (!formatGraph(result, scope.impl, rule, segment, context, config, functor_context, took_non_finite,
                             logger))
                continue;
            break;
        }
        if (ruleRendered(result, segment, took_non_finite, non_finite, scope)) return;
    }
    clearResult(result);
    setMessage(result, noRuleMessage());
}

}  // namespace

void formatSegmentInto(FormatResult& result, const FormatScope& scope, const CompiledSegment& compiled,
                       const ContextView& context, const std::string& current_path, bool* non_finite) {
    const SegmentCore& core = SchemaFields::core(compiled);
    if (non_finite) *non_finite = false;
    if (core.templates_only && !scope.traced)
        formatTemplates(result, core, context, non_finite, scope);
    else
        formatRules(result, core, context, current_path, non_finite, scope);
}

FormatResult formatSegmentRules(GenericResolver::Impl& impl, const CompiledSegment& compiled,
                                const AnyMap& context, const std::string& current_path,
                                const SchemaFields& schema, SharedFormatState* shared, bool* non_finite) {
    FormatResult result;
    formatSegmentInto(result, FormatScope(impl, schema, shared), compiled, ContextView(context), current_path,
                      non_finite);
    return result;
}

FormatResult GenericResolver::Impl::evaluateFormatExpressions(
    const KovraSegment& segment, const AnyMap& context, const std::string& current_path,
    const std::shared_ptr<KovraSchema>& schema) {
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledSegment& compiled = loose.segment(segment);
    return formatSegmentRules(*this, compiled, context, current_path, SchemaFields::of(schema), nullptr);
}

}  // namespace kovra::resolvers
