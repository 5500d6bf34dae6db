#pragma once

// The common rule that calls one built-in case functor (lower, upper or title
// case) on one value, run without the expression evaluator: a parse rule
// such as "$uppercase({value}) -> code" or "$title({group[1]}) -> label",
// and a format rule such as "$lowercase({project})". Parse rules that cut one
// value with a built-in split functor (camel or snake case) into outputs
// without an index or a range, such as "$camelcase({value}) -> family,
// variant:?", run without it too. The direct form answers exactly as the
// evaluator does; where the evaluator could answer otherwise (the value holds
// a '{' that it would fill, a group the match lacks, a context value under
// the name of a split's output, a split that fails), the rule runs through
// the evaluator. These are the direct plans of rules (rule_plans.h).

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

// The outputs of a direct parse rule: name, text and whether the text is one
// reading among several (a split's run of parts), in the order made.
class DirectValues {
public:
    struct Item {
        const std::string* name = nullptr;
        std::string value;
        bool ambiguous = false;
    };

    void add(const std::string& name, std::string&& value, bool ambiguous = false) {
        Item& item = size_ < kInline ? inline_[size_] : more_.emplace_back();
        item.name = &name;
        item.value.swap(value);
        item.ambiguous = ambiguous;
        ++size_;
    }
    // The output of that name, the one made last; null for none.
    Item* find(const std::string& name) {
        for (std::size_t n = size_; n-- > 0;) {
            Item& item = at(n);
            if (*item.name == name) return &item;
        }
        return nullptr;
    }
    std::size_t size() const { return size_; }
    Item& at(std::size_t n) { return n < kInline ? inline_[n] : more_[n - kInline]; }

private:
    static constexpr std::size_t kInline = 4;
    Item inline_[kInline];
    std::vector<Item> more_;
    std::size_t size_ = 0;
};

// How a built-in split functor cuts a text into parts and glues them.
enum class SplitCase { None, Camel, Snake };

// A parse rule's graph whose every expression is such a call, none reading
// what another produces.
struct DirectParseCall {
    // One output of a split, by its options ("?" optional, "+" greedy; the
    // others, which hold no digit, it ignores).
    struct SplitOutput {
        std::string name;
        bool optional = false;
        bool greedy = false;
        bool kept = false;  // one of the graph's outputs
    };
    struct Call {
        // A case call converts its input; a split call cuts it.
        CaseConversion convert = nullptr;
        SplitCase split = SplitCase::None;
        // The input: the component (-1) or the text of group N.
        int group = -1;
        // The outputs of a case call that the graph keeps.
        std::vector<std::string> outputs;
        // Every output of a split call, in order.
        std::vector<SplitOutput> split_outputs;
    };
    // In the order of the graph's expressions: a later one's output replaces
    // an earlier one's of the same name, as in the evaluator's result.
    std::vector<Call> calls;

    // The result the evaluator would give for the rule, with `context` as
    // the context it is evaluated in, or nothing when the rule must run
    // through it.
    std::optional<ParseResult> run(const std::string& component, const MatchGroups* match,
                                   const AnyMap& context) const;
    // The outputs of that result, when there is one (true).
    bool runInto(const std::string& component, const MatchGroups* match, const AnyMap& context,
                 DirectValues& values) const;
};

// The direct form of a parse rule's graph, when it has one.
std::optional<DirectParseCall> directParseCall(const KovraExpressionGraph& graph, core::Registry& registry);

// The built-in case functor the registry runs for the expression's functor,
// for a format rule that calls it (which reads no context), or null.
std::shared_ptr<IFunctor> builtinCaseFunctor(const KovraExpression& expression, core::Registry& registry);

// What the evaluator's evaluateFormatExpression gives for such a functor
// with these inputs: its answer, called without a context.
FormatResult directFormatCall(IFunctor& functor, const std::vector<InputValue>& inputs);

}  // namespace kovra::resolvers
