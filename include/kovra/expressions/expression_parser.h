#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::core {

class Registry;

// Turns the expression texts of one parse or format rule into an expression
// graph. Never rejects a text: what does not fit the language becomes an
// expression that carries a warning.
class KOVRA_API ExpressionParser : public IExpressionParser {
public:
    // Keeps the registry reference (it must outlive the parser) and copies
    // the alias map (alias to functor name).
    ExpressionParser(Registry& registry, const std::map<std::string, std::string>& aliases);
    ~ExpressionParser() override;

    KovraExpressionGraph parseExpressions(const std::vector<std::string>& expressions) override;

    // Where functor names are resolved; read back by the bindings.
    Registry& registry;

private:
    struct GraphConnections {
        std::map<std::pair<int, int>, std::pair<int, int>> connections;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };

    // `first_index` is the position in the graph that the text's first
    // expression will take; nested-call placeholders carry graph positions.
    std::vector<KovraExpression> parseExpressionString(const std::string& text, int first_index);
    std::optional<KovraExpression> parseMainExpression(const std::string& text, ExpressionMode mode,
                                                       std::vector<KovraExpression>& nested,
                                                       int first_index);
    std::pair<std::string, std::vector<std::string>> extractNestedFunctors(
        const std::string& arguments, int first_index);
    std::optional<KovraExpression> parseNestedFunctor(const std::string& call, ExpressionMode mode);

    std::vector<std::string> splitArguments(const std::string& text);
    std::vector<ExpressionInput> parseInputs(const std::string& text);
    bool isLiteralValue(const std::string& text);
    InputValue parseLiteralValue(const std::string& text);
    bool isSimpleVariable(const std::string& text);
    std::pair<std::vector<std::string>, std::vector<FunctorOutput>> parseOutputs(
        const std::string& text);
    std::set<std::string> extractVariableNames(const std::string& text);
    std::set<std::string> extractVariablesWithNestedBraces(const std::string& text);

    GraphConnections buildGraphConnections(const std::vector<KovraExpression>& expressions,
                                           ExpressionMode mode);
    std::optional<KovraFunctorInfo> resolveFunctorInfo(const std::string& name);
    std::string stripQuotes(const std::string& text);

    std::map<std::string, std::string> aliases;
};

}  // namespace kovra::core
