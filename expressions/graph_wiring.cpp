// Wiring of a parsed expression list: which produced value feeds which input,
// which names the graph needs from outside and which names it yields.

#include <kovra/expressions/expression_parser.h>

#include "variable_references.h"

namespace kovra::core {

ExpressionParser::GraphConnections ExpressionParser::buildGraphConnections(
    const std::vector<KovraExpression>& expressions, ExpressionMode mode) {
    GraphConnections wiring;

    // Names yielded by any expression in the list, whatever its position; a format expression
    // yields only "_output".
    std::set<std::string> produced;
    for (const auto& expression : expressions) {
        if (expression.mode == ExpressionMode::Format) {
            produced.insert("_output");
        } else {
            produced.insert(expression.outputs.begin(), expression.outputs.end());
        }
    }

    std::set<std::string> referenced;
    const int count = static_cast<int>(expressions.size());
    for (int i = 0; i < count; ++i) {
        const auto& inputs = expressions[i].inputs;
        for (int e = 0; e < static_cast<int>(inputs.size()); ++e) {
            for (const std::string& name : extractVariableNames(inputs[e].raw)) {
                referenced.insert(name);
                if (detail::isNestedPlaceholderName(name)) {
                    // The number is the graph position of the nested call's expression.
                    const auto producer = detail::nestedPlaceholderNumber(name);
                    // A placeholder connects output 0 of expression N to this input only when N
                    // comes earlier; any other number leaves no connection.
                    if (producer && *producer >= 0 && *producer < i) {
                        wiring.connections[{*producer, 0}] = {i, e};
                    }
                    continue;
                }
                // A producer output names one consumer: later consumers replace earlier ones.
                for (int j = 0; j < i; ++j) {
                    const auto& producer = expressions[j];
                    // A format producer matches only a reference to "_output", through its output
                    // 0.
                    if (producer.mode == ExpressionMode::Format) {
                        if (name == "_output") wiring.connections[{j, 0}] = {i, e};
                        continue;
                    }
                    for (int k = 0; k < static_cast<int>(producer.outputs.size()); ++k) {
                        // Every earlier producer with an output of this name is connected, not
                        // just the nearest one. Within one producer, the first output of that name
                        // wins.
                        if (producer.outputs[k] == name) {
                            wiring.connections[{j, k}] = {i, e};
                            break;
                        }
                    }
                }
            }
        }
    }

    for (const std::string& name : referenced) {
        // A name produced anywhere in the list, even by a later expression, is not an external
        // input; the result comes out sorted because referenced is a set.
        if (!produced.count(name)) wiring.inputs.push_back(name);
    }

    if (mode == ExpressionMode::Format) {
        // In format mode the graph's outputs are the single name "output", whatever the
        // expressions produce.
        wiring.outputs.push_back("output");
    } else {
        std::set<std::string> outputs;
        for (const auto& expression : expressions) {
            if (expression.mode != ExpressionMode::Parse) continue;
            for (const std::string& name : expression.outputs) {
                // Names starting with '_' stay internal, while an empty name passes this test and
                // is listed. The set sorts the names and removes duplicates, so a name output by
                // two expressions appears once.
                if (name.empty() || name.front() != '_') outputs.insert(name);
            }
        }
        wiring.outputs.assign(outputs.begin(), outputs.end());
    }
    return wiring;
}

}  // namespace kovra::core
