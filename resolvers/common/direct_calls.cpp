#include "direct_calls.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>

#include <kovra/core/string_utils.h>
#include <kovra/functors/case_conversion.h>
#include <kovra/functors/case_split.h>

#include "../../functors/split_rules.h"
#include "match_groups.h"

namespace kovra::resolvers {
namespace {

// The group number N of the text "{group[N]}" as the rules name groups (in
// decimal, no sign or leading zero), or -1 for "{value}"; nothing for any
// other text.
std::optional<int> inputGroup(const std::string& text) {
    if (text == "{value}") return -1;
    constexpr std::string_view kOpen = "{group[";
    constexpr std::string_view kClose = "]}";
    if (text.size() <= kOpen.size() + kClose.size() || text.compare(0, kOpen.size(), kOpen) != 0 ||
        text.compare(text.size() - kClose.size(), kClose.size(), kClose) != 0)
        return std::nullopt;
    const std::string digits = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    if (digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

namespace {

// The registry's instance for the expression's functor, for an expression
// that calls one (a template's text around the call is the evaluator's own
// work), or null.
std::shared_ptr<IFunctor> calledFunctor(const KovraExpression& expression, core::Registry& registry) {
    if (!expression.functor_info || expression.raw.compare(0, 9, "TEMPLATE:") == 0 ||
        expression.functor_name == "__identity__")
        return nullptr;
    return registry.getFunctor(expression.functor_info->uid);
}

// The registry's instance for the expression's functor, when it is one of the
// built-in case functors, with its conversion.
std::pair<std::shared_ptr<IFunctor>, CaseConversion> builtinCase(const KovraExpression& expression,
                                                                 core::Registry& registry) {
    auto functor = calledFunctor(expression, registry);
    if (!functor) return {};
    const IFunctor& instance = *functor;
    const std::type_info& type = typeid(instance);
    if (type == typeid(functors::ConvertLowerCaseFunctor)) return {std::move(functor), &core::toLower};
    if (type == typeid(functors::ConvertUpperCaseFunctor)) return {std::move(functor), &core::toUpper};
    if (type == typeid(functors::ConvertTitleCaseFunctor)) return {std::move(functor), &core::toTitle};
    return {};
}

// The split the registry runs for the expression's functor, when it is one
// of the built-in split functors themselves.
SplitCase builtinSplit(const KovraExpression& expression, core::Registry& registry) {
    const auto functor = calledFunctor(expression, registry);
    if (!functor) return SplitCase::None;
    const IFunctor& instance = *functor;
    const std::type_info& type = typeid(instance);
    if (type == typeid(functors::SplitCamelCaseFunctor)) return SplitCase::Camel;
    if (type == typeid(functors::SplitSnakeCaseFunctor)) return SplitCase::Snake;
    return SplitCase::None;
}

// Whether an output name makes the split functor read an entry that the
// evaluator's context holds in place of the rule's context: "value" and the
// groups (it reads the context value under each output's name).
bool readsAddedEntry(const std::string& name) {
    return name == "value" || name.compare(0, 6, "value.") == 0 || name.compare(0, 6, "group[") == 0;
}

// A split output by its options, when none may be an index or a range (each
// of those holds a digit); the functor ignores every other option.
std::optional<DirectParseCall::SplitOutput> splitOutput(const FunctorOutput& output,
                                                        const std::vector<std::string>& graph_outputs) {
    DirectParseCall::SplitOutput split;
    split.name = output.name;
    for (const std::string& option : output.options) {
        if (option == "?") {
            split.optional = true;
        } else if (option == "+") {
            split.greedy = true;
        } else if (std::any_of(option.begin(), option.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
            return std::nullopt;
        }
    }
    split.kept = std::find(graph_outputs.begin(), graph_outputs.end(), output.name) != graph_outputs.end();
    return split;
}

// The split call of an expression, when its outputs allow one.
bool addSplitOutputs(const KovraExpression& expression, const std::vector<std::string>& graph_outputs,
                     DirectParseCall::Call& call) {
    if (expression.functor_outputs.empty()) return false;
    for (const auto& output : expression.functor_outputs) {
        if (output.name.empty() || readsAddedEntry(output.name)) return false;
        // Two outputs of one name: the later one's value would stand.
        for (const auto& earlier : call.split_outputs)
            if (earlier.name == output.name) return false;
        auto split = splitOutput(output, graph_outputs);
        if (!split) return false;
        call.split_outputs.push_back(std::move(*split));
    }
    return true;
}

}  // namespace

CaseConversion builtinCaseConversion(const KovraExpression& expression, core::Registry& registry) {
    return builtinCase(expression, registry).second;
}

std::shared_ptr<IFunctor> builtinCaseFunctor(const KovraExpression& expression, core::Registry& registry) {
    return builtinCase(expression, registry).first;
}

std::optional<DirectParseCall> directParseCall(const KovraExpressionGraph& graph, core::Registry& registry) {
    if (graph.expressions.empty()) return std::nullopt;
    // An expression that reads another's outputs is wired to it; and no
    // output may stand for a name the inputs read ("value", "group[N]").
    for (const auto& [producer, consumer] : graph.connections)
        if (producer.first >= 0 && consumer.first >= 0) return std::nullopt;
    DirectParseCall direct;
    for (const KovraExpression& expression : graph.expressions) {
        if (expression.mode != ExpressionMode::Parse || expression.inputs.size() != 1) return std::nullopt;
        const ExpressionInput& input = expression.inputs.front();
        const auto* text = std::get_if<std::string>(&input.value);
        if (!input.is_dynamic || !text) return std::nullopt;
        const auto group = inputGroup(*text);
        if (!group) return std::nullopt;
        DirectParseCall::Call call;
        call.group = *group;
        for (const auto& name : expression.outputs)
            if (name == "value" || name.compare(0, 6, "group[") == 0) return std::nullopt;
        call.convert = builtinCaseConversion(expression, registry);
        if (!call.convert) {
            call.split = builtinSplit(expression, registry);
            if (call.split == SplitCase::None || !addSplitOutputs(expression, graph.outputs, call))
                return std::nullopt;
            direct.calls.push_back(std::move(call));
            continue;
        }
        for (const auto& output : expression.functor_outputs) {
            if (output.name == "value" || output.name.compare(0, 6, "group[") == 0) return std::nullopt;
            if (std::find(graph.outputs.begin(), graph.outputs.end(), output.name) != graph.outputs.end() &&
                std::find(call.outputs.begin(), call.outputs.end(), output.name) == call.outputs.end())
                call.outputs.push_back(output.name);
        }
        direct.calls.push_back(std::move(call));
    }
    return direct;
}

namespace {

// The parts of a text as offsets [begin, end); a few are held in place.
class PartBounds {
public:
    void add(std::size_t begin, std::size_t end) {
        if (size_ < kInline) {
            inline_[size_] = {begin, end};
        } else {
            more_.emplace_back(begin, end);
        }
        ++size_;
    }
    void clear() {
        size_ = 0;
        more_.clear();
    }
    std::size_t size() const { return size_; }
    const std::pair<std::size_t, std::size_t>& operator[](std::size_t n) const {
        return n < kInline ? inline_[n] : more_[n - kInline];
    }

private:
    static constexpr std::size_t kInline = 8;
    std::pair<std::size_t, std::size_t> inline_[kInline];
    std::vector<std::pair<std::size_t, std::size_t>> more_;
    std::size_t size_ = 0;
};

// Parts first to last of the lowered text glued as the functor glues them.
std::string glueParts(SplitCase split, const std::string& lowered, const PartBounds& parts, std::size_t first,
                      std::size_t last) {
    std::string text;
    for (std::size_t n = first; n <= last; ++n) {
        const auto [begin, end] = parts[n];
        const std::string_view part(lowered.data() + begin, end - begin);
        if (split == SplitCase::Snake)
            functors::split_rules::appendSnakePart(text, part, n == first);
        else
            functors::split_rules::appendCamelPart(text, part, n == first);
    }
    return text;
}

// What the split functor's parse gives for outputs without index or range
// and without context values: each output in turn takes the next part, a
// greedy one a share of the parts left. False where the functor fails (no
// parts, or too few for an output that is not optional).
bool runSplit(const DirectParseCall::Call& call, const std::string& input, DirectValues& values) {
    if (input.empty()) return true;  // success without outputs
    PartBounds parts;
    const auto add = [&parts](std::size_t begin, std::size_t end) { parts.add(begin, end); };
    if (call.split == SplitCase::Camel)
        functors::split_rules::camelCaseParts(input, add);
    else
        functors::split_rules::snakeCaseParts(input, add);
    if (parts.size() == 0) return false;
    const std::string lowered = core::toLower(input);

    const auto& outputs = call.split_outputs;
    std::size_t cursor = 0;
    for (std::size_t n = 0; n < outputs.size(); ++n) {
        const DirectParseCall::SplitOutput& output = outputs[n];
        if (cursor >= parts.size()) {
            if (!output.optional) return false;
            continue;
        }
        std::size_t share = 1;
        if (output.greedy) {
            std::size_t later_greedy = 0;
            for (std::size_t m = n + 1; m < outputs.size(); ++m)
                if (outputs[m].greedy) ++later_greedy;
            share = functors::split_rules::greedyShare(output.optional, parts.size() - cursor,
                                                       outputs.size() - n - 1, later_greedy);
        }
        const std::size_t first = cursor;
        const std::size_t last = cursor + share - 1;
        cursor += share;
        if (output.kept)
            values.add(output.name, glueParts(call.split, lowered, parts, first, last),
                       last > first && output.greedy);
    }
    return true;
}

}  // namespace

bool DirectParseCall::runInto(const std::string& component, const MatchGroups* match, const AnyMap& context,
                              DirectValues& values) const {
    std::string group_text;
    for (const Call& call : calls) {
        const std::string* input = &component;
        if (call.group >= 0) {
            if (!match || static_cast<std::size_t>(call.group) >= match->size()) return false;
            group_text = (*match)[static_cast<std::size_t>(call.group)].str();
            input = &group_text;
        }
        // The evaluator fills a value holding a brace again.
        if (input->find('{') != std::string::npos) return false;
        // A split matches a context value under an output's name to the parts.
        for (const SplitOutput& output : call.split_outputs)
            if (functors::split_rules::contextText(context, output.name)) return false;
    }
    for (const Call& call : calls) {
        if (call.split != SplitCase::None) {
            if (!runSplit(call, call.group >= 0 ? (*match)[static_cast<std::size_t>(call.group)].str() : component,
                          values))
                return false;
            continue;
        }
        if (call.outputs.empty()) continue;
        std::string value = call.convert(call.group >= 0 ? (*match)[static_cast<std::size_t>(call.group)].str()
                                                               : component);
        for (std::size_t n = 0; n + 1 < call.outputs.size(); ++n) values.add(call.outputs[n], std::string(value));
        values.add(call.outputs.back(), std::move(value));
    }
    return true;
}

std::optional<ParseResult> DirectParseCall::run(const std::string& component, const MatchGroups* match,
                                                const AnyMap& context) const {
    DirectValues values;
    if (!runInto(component, match, context, values)) return std::nullopt;
    ParseResult result;
    result.success = true;
    result.message = "Graph evaluation completed";
    // Newest first: the value made last under a name is the one kept.
    for (std::size_t n = values.size(); n-- > 0;) {
        DirectValues::Item& item = values.at(n);
        result.outputs.emplace(*item.name, ResolvedValue{std::move(item.value), item.ambiguous});
    }
    return result;
}

FormatResult directFormatCall(IFunctor& functor, const std::vector<InputValue>& inputs) {
    static const FunctorContext& kNoContext = *new FunctorContext;  // never destroyed, for calls during exit
    return functor.format(inputs, kNoContext);
}

}  // namespace kovra::resolvers
