// Graph evaluation: execution order, input resolution from produced values and
// variables, and gathering of the graph's outputs.

#include <kovra/expressions/expression_evaluator.h>

#include <algorithm>
#include <string_view>

#include <kovra/core/logging.h>
#include <kovra/core/string_utils.h>
#include <kovra/expressions/dag.h>

#include "reference_filling.h"
#include "variable_references.h"
#include "variable_scope.h"

namespace kovra::core {
namespace {

using GraphResults = std::map<int, std::map<std::string, ResolvedValue>>;
using Variables = std::map<std::string, std::string>;
// Produced values by referenced name, sorted by name; the names view the input text.
using ProducedValues = std::vector<std::pair<std::string_view, const std::string*>>;

constexpr const char* kLoggerName = "kovra.expression_evaluator";

ParseResult failure(std::string message) {
    ParseResult result;
    result.message = std::move(message);
    return result;
}

// The output index under which producer yields name, as the wiring counts it.
std::optional<int> producerOutputFor(const KovraExpression& producer, std::string_view name) {
    if (producer.mode == ExpressionMode::Format) {
        return name == "_output" ? std::optional<int>(0) : std::nullopt;
    }
    const auto found = std::find(producer.outputs.begin(), producer.outputs.end(), name);
    if (found == producer.outputs.end()) return std::nullopt;
    return static_cast<int>(found - producer.outputs.begin());
}

// The text that producer's output yielded, when it has run and the value is text.
const std::string* producedText(const KovraExpressionGraph& graph, const GraphResults& results,
                                int producer, int output) {
    if (producer < 0 || output < 0 || producer >= static_cast<int>(graph.expressions.size())) {
        return nullptr;
    }
    const auto ran = results.find(producer);
    if (ran == results.end()) return nullptr;
    const KovraExpression& expression = graph.expressions[producer];
    std::string_view key;
    if (output < static_cast<int>(expression.outputs.size())) {
        key = expression.outputs[output];
    } else if (expression.mode == ExpressionMode::Format) {
        key = "output";
    } else {
        return nullptr;
    }
    const auto value = ran->second.find(std::string(key));
    if (value == ran->second.end()) return nullptr;
    return std::any_cast<std::string>(&value->second.value);
}

// Calls visit(producer) for every expression before consumer that produces name.
template <typename Visit>
void forEachEarlierProducer(const KovraExpressionGraph& graph, int consumer, std::string_view name,
                            Visit&& visit) {
    if (detail::isNestedPlaceholderName(name)) {
        const auto producer = detail::nestedPlaceholderNumber(name);
        if (producer && *producer >= 0 && *producer < consumer) visit(*producer, 0);
        return;
    }
    for (int j = consumer - 1; j >= 0; --j) {
        if (const auto output = producerOutputFor(graph.expressions[j], name)) {
            if (!visit(j, *output)) return;
        }
    }
}

// Lists of names kept per thread for the steps of one input's evaluation,
// none of which calls out while it holds its list.
struct ScratchNames {
    std::vector<std::string_view> references;  // resolveDynamicInput
    std::vector<std::string_view> candidates;  // fillReferences
};

ScratchNames& scratchNames() {
    thread_local ScratchNames names;
    return names;
}

// Filling from the whole table: produced values and variables merged in
// ascending name order, a produced value hiding the variable of its name;
// names up to `after` (when given) are passed over.
std::string fillFromTable(detail::ReferenceFiller filler, const ProducedValues& produced,
                          const Variables& variables, const std::string* after) {
    auto next_produced = produced.begin();
    auto next_variable = variables.begin();
    if (after) {
        while (next_produced != produced.end() && next_produced->first <= *after) ++next_produced;
        next_variable = variables.upper_bound(*after);
    }
    while (!filler.finished() &&
           (next_produced != produced.end() || next_variable != variables.end())) {
        const bool variables_left = next_variable != variables.end();
        if (next_produced != produced.end() &&
            (!variables_left || next_produced->first <= std::string_view(next_variable->first))) {
            // A produced value hides the variable of the same name.
            if (variables_left && next_produced->first == std::string_view(next_variable->first)) {
                ++next_variable;
            }
            filler.fill(next_produced->first, *next_produced->second);
            ++next_produced;
        } else {
            filler.fill(next_variable->first, next_variable->second);
            ++next_variable;
        }
    }
    return filler.take();
}

// The names that "{name}" references in text could stand for: what lies
// between any '{' and any later '}'. False when there are too many pairs to
// try them one by one.
bool referenceCandidates(const std::string& text, std::vector<std::string_view>& names) {
    constexpr std::size_t kMaxCandidates = 64;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        for (std::size_t close = text.find('}', open + 1); close != std::string::npos;
             close = text.find('}', close + 1)) {
            if (names.size() == kMaxCandidates) return false;
            names.emplace_back(text.data() + open + 1, close - open - 1);
        }
    }
    return true;
}

const std::string* producedValue(const ProducedValues& produced, std::string_view name) {
    for (const auto& [produced_name, value] : produced)
        if (produced_name == name) return value;
    return nullptr;
}

// Fills the references of text as filling it from the whole table would
// (fillFromTable), without building the table: of the names visited in
// ascending order only those whose reference is in the text at that moment
// change it, so each step fills the smallest such name after the last one
// filled, looked up on its own.
std::string fillReferences(const std::string& text, const ProducedValues& produced,
                           const detail::VariableScope& variables) {
    // The common text "{name}": one candidate, and done when its value holds
    // no brace to fill further.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}' &&
        text.find_first_of("{}", 1) == text.size() - 1) {
        const std::string_view name(text.data() + 1, text.size() - 2);
        std::string scratch;
        std::optional<std::string_view> value;
        if (const std::string* own = producedValue(produced, name))
            value = *own;
        else
            value = variables.find(name, scratch);
        if (!value) return text;
        if (value->find('{') == std::string_view::npos) return std::string(*value);
    }
    detail::ReferenceFiller filler(text);
    std::optional<std::string> last;
    std::vector<std::string_view>& names = scratchNames().candidates;
    std::string scratch;
    while (!filler.finished()) {
        names.clear();
        if (!referenceCandidates(filler.text(), names))
            return fillFromTable(std::move(filler), produced, variables.flatten(), last ? &*last : nullptr);
        std::sort(names.begin(), names.end());
        bool filled = false;
        for (const std::string_view name : names) {
            if (last && name <= *last) continue;
            std::optional<std::string_view> value;
            if (const std::string* own = producedValue(produced, name))
                value = *own;
            else
                value = variables.find(name, scratch);
            if (!value) continue;
            last = std::string(name);  // the name views the text that fill changes
            filler.fill(*last, *value);
            filled = true;
            break;
        }
        if (!filled) break;
    }
    return filler.take();
}

// The order the expressions run in, dependencies first; empty when the
// graph has a cycle.
std::vector<int> executionOrder(const KovraExpressionGraph& graph) {
    const int count = static_cast<int>(graph.expressions.size());
    DAG dag;
    for (int i = 0; i < count; ++i) dag.addNode(i);
    for (const auto& [producer, consumer] : graph.connections) {
        if (producer.first >= 0 && consumer.first >= 0) dag.addEdge(producer.first, consumer.first);
    }
    // A producer output is wired to one consumer only; every other reader of
    // the same name must still run after each earlier producer of it.
    std::vector<std::string_view> names;
    for (int i = 0; i < count; ++i) {
        for (const auto& input : graph.expressions[i].inputs) {
            const auto* text = std::get_if<std::string>(&input.value);
            if (!input.is_dynamic || !text) continue;
            names.clear();
            detail::findVariableReferences(*text, names);
            for (const std::string_view name : names) {
                forEachEarlierProducer(graph, i, name, [&](int producer, int) {
                    dag.addEdge(producer, i);
                    return true;
                });
            }
        }
    }
    if (!dag.isDAG()) return {};
    return dag.topologicalSort();
}

// A single expression that no connection ties to anything runs alone: no
// earlier expression can produce what it reads.
bool standsAlone(const KovraExpressionGraph& graph) {
    if (graph.expressions.size() != 1) return false;
    for (const auto& [producer, consumer] : graph.connections)
        if (producer.first >= 0 && consumer.first >= 0) return false;
    return true;
}

// Input lists kept per thread between evaluations of single expressions, so
// that their storage serves the next one; a functor that evaluates again (a
// resolution inside a functor) takes one of its own.
class PooledInputs {
public:
    PooledInputs() {
        auto& pool = pool_();
        if (!pool.empty()) {
            inputs_ = std::move(pool.back());
            pool.pop_back();
        }
    }
    ~PooledInputs() {
        inputs_.clear();
        auto& pool = pool_();
        if (pool.size() < 8) pool.push_back(std::move(inputs_));
    }
    PooledInputs(const PooledInputs&) = delete;
    PooledInputs& operator=(const PooledInputs&) = delete;
    std::vector<InputValue>& get() { return inputs_; }

private:
    static std::vector<std::vector<InputValue>>& pool_() {
        thread_local std::vector<std::vector<InputValue>> pool;
        return pool;
    }
    std::vector<InputValue> inputs_;
};

// getLogger makes a logger on its first request and the core never drops
// one, so the first one served is the one every later request would return;
// holding it keeps the logging registry's lock off every evaluation.
spdlog::logger& evaluatorLogger() {
    static spdlog::logger& logger = *getLogger(kLoggerName);
    return logger;
}

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(Registry& registry) : registry(registry) {}

ParseResult ExpressionEvaluator::evaluateAlone(const KovraExpressionGraph& graph, int index,
                                               const FunctorContext& context, const KovraConfig& config,
                                               const detail::VariableScope& variables) {
    // The graph's only expression: nothing else has results for it to read,
    // and its values are the outputs, less those the graph does not name.
    // Never destroyed, for threads still in calls while the program exits.
    static const GraphResults& kNoResults = *new GraphResults;
    const KovraExpression& expression = graph.expressions[index];
    PooledInputs pooled;
    std::vector<InputValue>& inputs = pooled.get();
    resolveExpressionInputs(expression, index, graph, kNoResults, variables, inputs);
    std::map<std::string, ResolvedValue> values;
    if (expression.mode == ExpressionMode::Format) {
        FormatResult formatted = evaluateFormatExpression(expression, inputs, context, config);
        if (!formatted.success) {
            return failure("Failed to evaluate write expression " + std::to_string(index) + ": " +
                           formatted.message);
        }
        values["output"] = ResolvedValue{std::move(formatted.output), false};
    } else {
        ParseResult parsed = evaluateParseExpression(expression, inputs, context, config);
        if (!parsed.success) {
            return failure("Failed to evaluate read expression " + std::to_string(index) + ": " +
                           parsed.message);
        }
        values = std::move(parsed.outputs);
    }
    for (auto value = values.begin(); value != values.end();) {
        const bool named = std::find(graph.outputs.begin(), graph.outputs.end(), value->first) != graph.outputs.end();
        value = named ? std::next(value) : values.erase(value);
    }
    ParseResult result;
    result.success = true;
    result.message = "Graph evaluation completed";
    result.outputs = std::move(values);
    return result;
}

ExpressionEvaluator::~ExpressionEvaluator() = default;

ParseResult ExpressionEvaluator::evaluateGraph(const KovraExpressionGraph& graph,
                                               const FunctorContext& context,
                                               const KovraConfig& config) {
    evaluatorLogger().debug("Starting graph evaluation with {} expressions", graph.expressions.size());
    if (graph.expressions.empty()) {
        ParseResult result;
        result.success = true;
        result.message = "Empty graph";
        return result;
    }

    // Never destroyed, for threads still in calls while the program exits.
    static const std::vector<int>& kAlone = *new std::vector<int>{0};
    std::vector<int> sorted;
    if (!standsAlone(graph)) {
        sorted = executionOrder(graph);
        if (sorted.empty()) return failure("Circular dependencies detected in expression graph");
        if (sorted.size() != graph.expressions.size()) return failure("Error determining execution order");
    }
    const std::vector<int>& order = sorted.empty() ? kAlone : sorted;

    // Looked up by name as references need them, not flattened up front.
    const detail::VariableScope variables(config.global_variables, context.variables, context.context);
    GraphResults results;
    if (order.size() == 1) return evaluateAlone(graph, order.front(), context, config, variables);
    for (const int i : order) {
        const KovraExpression& expression = graph.expressions[i];
        std::vector<InputValue> inputs;
        resolveExpressionInputs(expression, i, graph, results, variables, inputs);
        if (expression.mode == ExpressionMode::Format) {
            FormatResult formatted = evaluateFormatExpression(expression, inputs, context, config);
            if (!formatted.success) {
                return failure("Failed to evaluate write expression " + std::to_string(i) + ": " +
                               formatted.message);
            }
            results[i]["output"] = ResolvedValue{std::move(formatted.output), false};
        } else {
            ParseResult parsed = evaluateParseExpression(expression, inputs, context, config);
            if (!parsed.success) {
                return failure("Failed to evaluate read expression " + std::to_string(i) + ": " +
                               parsed.message);
            }
            results[i] = std::move(parsed.outputs);
        }
    }

    ParseResult result;
    result.success = true;
    result.message = "Graph evaluation completed";
    const auto isGraphOutput = [&graph](const std::string& name) {
        return std::find(graph.outputs.begin(), graph.outputs.end(), name) != graph.outputs.end();
    };
    for (auto& [index, values] : results) {
        for (auto& [name, value] : values) {
            if (isGraphOutput(name)) result.outputs[name] = std::move(value);
        }
    }
    return result;
}

void ExpressionEvaluator::resolveExpressionInputs(const KovraExpression& expression, int index,
                                                  const KovraExpressionGraph& graph,
                                                  const GraphResults& results,
                                                  const detail::VariableScope& variables,
                                                  std::vector<InputValue>& inputs) {
    inputs.clear();
    inputs.reserve(expression.inputs.size());
    for (std::size_t e = 0; e < expression.inputs.size(); ++e) {
        const ExpressionInput& input = expression.inputs[e];
        if (input.is_dynamic) {
            inputs.push_back(resolveDynamicInput(index, static_cast<int>(e), graph, results,
                                                 variables, input));
        } else {
            inputs.push_back(input.value);
        }
    }
}

InputValue ExpressionEvaluator::resolveDynamicInput(int expressionIndex, int inputIndex,
                                                    const KovraExpressionGraph& graph,
                                                    const GraphResults& results,
                                                    const detail::VariableScope& variables,
                                                    const ExpressionInput& input) {
    const auto* text = std::get_if<std::string>(&input.value);
    // Before any expression has results no producer can supply anything:
    // only the variables fill the text.
    if (results.empty()) return text ? InputValue(fillReferences(*text, {}, variables)) : input.value;
    if (text) {
        // Each referenced name takes the value of its latest earlier producer
        // that yielded a text, inside the input's text.
        std::vector<std::string_view>& names = scratchNames().references;
        names.clear();
        detail::findVariableReferences(*text, names);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        ProducedValues produced;
        for (const std::string_view name : names) {
            forEachEarlierProducer(graph, expressionIndex, name, [&](int producer, int output) {
                const std::string* value = producedText(graph, results, producer, output);
                if (value) produced.emplace_back(name, value);
                return value == nullptr;
            });
        }
        if (!produced.empty()) return fillReferences(*text, produced, variables);
    }
    // Graphs wired by hand may connect an input without naming the producer's
    // output in its text: the wired text then stands for the whole input.
    for (const auto& [producer, consumer] : graph.connections) {
        if (consumer.first != expressionIndex || consumer.second != inputIndex) continue;
        if (const std::string* value = producedText(graph, results, producer.first, producer.second)) {
            return *value;
        }
    }
    if (text) return fillReferences(*text, {}, variables);
    return input.value;
}

InputValue ExpressionEvaluator::formatInputValue(const InputValue& value,
                                                 const Variables& variables) {
    if (const auto* text = std::get_if<std::string>(&value)) return formatWithVars(*text, variables);
    return value;
}

}  // namespace kovra::core
