#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::core {

class Registry;
namespace detail {
class VariableScope;
}

// Runs expression graphs and single expressions by calling their functors from
// a registry. Failures come back as results with messages, never as throws.
// Keeps no state between calls.
class KOVRA_API ExpressionEvaluator : public IExpressionEvaluator {
public:
    // Keeps the reference; the registry must outlive the evaluator.
    explicit ExpressionEvaluator(Registry& registry);
    ~ExpressionEvaluator() override;

    // Runs the expressions in dependency order and returns the values named by
    // the graph's outputs. A dynamic input receives, for every name it
    // references, the value of the latest earlier expression that produced
    // it; the remaining references are filled from the variables (schema
    // globals, then the caller's variables, then the caller's context).
    ParseResult evaluateGraph(const KovraExpressionGraph& graph, const FunctorContext& context,
                              const KovraConfig& config) override;
    ParseResult evaluateParseExpression(const KovraExpression& expression,
                                        const std::vector<InputValue>& inputs,
                                        const FunctorContext& context,
                                        const KovraConfig& config) override;
    FormatResult evaluateFormatExpression(const KovraExpression& expression,
                                          const std::vector<InputValue>& inputs,
                                          const FunctorContext& context,
                                          const KovraConfig& config) override;

    // Where functors are found by uid; read back by the bindings.
    Registry& registry;

private:
    using GraphResults = std::map<int, std::map<std::string, ResolvedValue>>;
    using Variables = std::map<std::string, std::string>;

    // A graph of one expression (or one that runs alone), at `index`.
    ParseResult evaluateAlone(const KovraExpressionGraph& graph, int index, const FunctorContext& context,
                              const KovraConfig& config, const detail::VariableScope& variables);
    FormatResult evaluateTemplateExpression(const KovraExpression& expression,
                                            const std::vector<InputValue>& inputs,
                                            const FunctorContext& context,
                                            const KovraConfig& config);
    FunctorContext createFunctorContext(const KovraFunctorInfo& info, const FunctorContext& context,
                                        const KovraConfig& config);
    std::shared_ptr<IFunctor> getFunctorInstance(const KovraFunctorInfo& info);

    // Fills `inputs` (emptied first) with the expression's resolved inputs.
    void resolveExpressionInputs(const KovraExpression& expression, int index,
                                 const KovraExpressionGraph& graph, const GraphResults& results,
                                 const detail::VariableScope& variables, std::vector<InputValue>& inputs);
    InputValue resolveDynamicInput(int expressionIndex, int inputIndex,
                                   const KovraExpressionGraph& graph, const GraphResults& results,
                                   const detail::VariableScope& variables,
                                   const ExpressionInput& input);
    InputValue formatInputValue(const InputValue& value, const Variables& variables);
};

}  // namespace kovra::core
