#include "functor_templates.h"

namespace kovra::resolvers {
namespace {

constexpr std::string_view kTemplateMarker = "TEMPLATE:";
constexpr std::string_view kFunctorMarker = "FUNCTOR:";

}  // namespace

std::optional<FunctorTemplate> functorTemplate(const std::string& raw) {
    const std::string_view text(raw);
    if (text.substr(0, kTemplateMarker.size()) != kTemplateMarker) return std::nullopt;
    // The evaluator reads the template up to the first '|': a template that
    // holds one is refused there, and is left to it.
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos || text.substr(bar + 1, kFunctorMarker.size()) != kFunctorMarker)
        return std::nullopt;
    return FunctorTemplate{text.substr(kTemplateMarker.size(), bar - kTemplateMarker.size()),
                           text.substr(bar + 1 + kFunctorMarker.size())};
}

KovraExpression outputOnlyTemplate(const KovraExpression& expression, std::string_view call) {
    KovraExpression only = expression;
    only.raw = std::string(kTemplateMarker) + "{_output}|" + std::string(kFunctorMarker) + std::string(call);
    return only;
}

FormatResult unfilledTemplateReference(std::string_view key) {
    FormatResult result;
    result.message = "No value for the template reference {" + std::string(key) + "}";
    return result;
}

}  // namespace kovra::resolvers
