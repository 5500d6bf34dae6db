#pragma once

// The common rule that calls one built-in case functor (lower, upper or title
// case) on one value, run without the expression evaluator: a parse rule
// such as "$uppercase({value}) -> code" or "$title({group[1]}) -> label",
// and a format rule such as "$lowercase({project})". The direct form answers
// exactly as the evaluator does; where the evaluator could answer otherwise
// (the value holds a '{' that it would fill, a group the match lacks, the
// evaluator's debug log shown: evaluatorShowsDebug), the rule runs through
// the evaluator.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/records.h>
#include <kovra/core/registry.h>

namespace kovra::resolvers {

class MatchGroups;

using CaseConversion = std::string (*)(const std::string&);

// The case conversion the registry runs for the expression's functor, when
// it is one of the built-in case functors; null otherwise.
CaseConversion builtinCaseConversion(const KovraExpression& expression, core::Registry& registry);

// The outputs of a direct parse rule: name and text, in the order made.
class DirectValues {
public:
    void add(const std::string& name, std::string value) {
        if (size_ < kInline)
            inline_[size_] = {&name, std::move(value)};
        else
            more_.push_back({&name, std::move(value)});
        ++size_;
    }
    // The text of the output of that name, the one made last; null for none.
    std::string* find(const std::string& name) {
        for (std::size_t n = size_; n-- > 0;) {
            Item& item = n < kInline ? inline_[n] : more_[n - kInline];
            if (*item.name == name) return &item.value;
        }
        return nullptr;
    }

private:
    struct Item {
        const std::string* name = nullptr;
        std::string value;
    };
    static constexpr std::size_t kInline = 4;
    Item inline_[kInline];
    std::vector<Item> more_;
    std::size_t size_ = 0;
};

// A parse rule's graph whose every expression is such a call, none reading
// what another produces.
struct DirectParseCall {
    struct Call {
        CaseConversion convert = nullptr;
        // The input: the component (-1) or the text of group N.
        int group = -1;
        // The outputs of the call that the graph keeps.
        std::vector<std::string> outputs;
    };
    // In the order of the graph's expressions: a later one's output replaces
    // an earlier one's of the same name, as in the evaluator's result.
    std::vector<Call> calls;

    // The result the evaluator would give for the rule, or nothing when the
    // rule must run through it.
    std::optional<ParseResult> run(const std::string& component, const MatchGroups* match) const;
    // The outputs of that result, when there is one (true).
    bool runInto(const std::string& component, const MatchGroups* match, DirectValues& values) const;
};

// The direct form of a parse rule's graph, when it has one.
std::optional<DirectParseCall> directParseCall(const KovraExpressionGraph& graph, core::Registry& registry);

// Whether the evaluator's debug lines are shown: every rule then runs
// through it, so that the log shows each evaluation.
bool evaluatorShowsDebug();

// The built-in case functor the registry runs for the expression's functor,
// for a format rule that calls it (which reads no context), or null.
std::shared_ptr<IFunctor> builtinCaseFunctor(const KovraExpression& expression, core::Registry& registry);

// What the evaluator's evaluateFormatExpression gives for such a functor
// with these inputs: its answer, called without a context.
FormatResult directFormatCall(IFunctor& functor, const std::vector<InputValue>& inputs);

}  // namespace kovra::resolvers
