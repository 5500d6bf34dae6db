#pragma once

// How one rule of a segment runs, chosen once, when the segment is compiled:
// each format rule and each parse rule is one plan, and the writer and the
// reader run it with one dispatch on its kind. Every plan but the general one
// is a shortcut that answers exactly as the general one does. While the
// expression evaluator's own debug lines are shown (evaluatorShowsDebug),
// every rule runs its general plan, so that the log shows each evaluation.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/records.h>
#include <kovra/core/registry.h>

#include "../common/context_values.h"
#include "../common/direct_calls.h"
#include "../common/format_references.h"

namespace kovra::resolvers {

// Whether the evaluator's debug lines are shown: every rule then runs its
// general plan.
bool evaluatorShowsDebug();

// The graph of a rule's expression list, parsed when the rule was compiled;
// `error` holds what the parser raised instead, raised again when the rule
// is evaluated, as a parse on first use would raise it.
struct CompiledGraph {
    std::shared_ptr<const KovraExpressionGraph> graph;
    std::exception_ptr error;

    const KovraExpressionGraph& get() const {
        if (error) std::rethrow_exception(error);
        return *graph;
    }
};

// Whether an expression of a graph is a text with references and no functor.
inline bool isPureTemplate(const KovraExpression& expression) {
    return !expression.functor_info && expression.inputs.empty();
}

// Where a compile of live segments outside any snapshot (a caller driving
// single steps) finds the graph of an expression list.
using GraphSource = CompiledGraph (*)(void* owner, const std::vector<std::string>& expressions,
                                      const std::map<std::string, std::string>& aliases);

// Where a compile finds the graph of an expression list: `source`, or the
// shared graphs of the registry when it is null.
struct Graphs {
    GraphSource source = nullptr;
    void* owner = nullptr;
    core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;

    CompiledGraph get(const std::vector<std::string>& expressions,
                      const std::map<std::string, std::string>& aliases) const;
};

// A "when" condition: every key present, or with `exists` false every key
// absent. Without keys (no "when" map with a "keys" list) it always holds.
struct RuleCondition {
    bool conditional = false;
    std::vector<CompiledKey> keys;
    bool exists = true;
};

struct FormatPlan {
    enum class Kind : unsigned char {
        // No non-empty list of texts: the rule is passed over.
        Skip,
        // One text the parser reads as a template without calls: its
        // references filled from the context.
        Template,
        // One call of a built-in case functor: its inputs filled from the
        // context and the functor called without the evaluator.
        Direct,
        // One call of any functor, with text around it or without: its inputs
        // filled from the context, the call made through the evaluator.
        Call,
        // The general plan: the graph, its expressions in order, each reading
        // what the ones before it gave.
        Graph,
    };
    Kind kind = Kind::Skip;
    // The kind it runs as while the evaluator's debug lines are shown.
    Kind traced() const {
        if (kind == Kind::Template) return Kind::Graph;
        return kind == Kind::Direct ? Kind::Call : kind;
    }

    const std::vector<std::string>* expressions = nullptr;  // null for Skip
    RuleCondition condition;
    CompiledGraph graph;  // every kind but Skip
    // Template: the text's literal pieces and references.
    CompiledTemplate text;
    // Direct and Call: the references of each input of the call (none for a
    // literal one). `inputs_compiled` is false when an input is not a text,
    // which the call then meets as the general plan would.
    std::vector<std::optional<CompiledTemplate>> inputs;
    bool inputs_compiled = false;
    // Direct: the built-in functor.
    std::shared_ptr<IFunctor> functor;
};

struct ParsePlan {
    enum class Kind : unsigned char {
        // Neither targets nor a usable list of expressions: passed over.
        Skip,
        // Targets without expressions: values from the component and groups.
        Targets,
        // Calls of built-in case and split functors on the component or a
        // group, run without the evaluator where they answer as it would
        // (DirectParseCall); where they might not, the rule runs its graph.
        Direct,
        // The general plan: the graph, through the evaluator.
        Graph,
    };
    Kind kind = Kind::Skip;
    Kind traced() const { return kind == Kind::Direct ? Kind::Graph : kind; }

    // The "targets" map (null without one) and the key path of each of its
    // entries, split, in the map's order.
    const AnyMap* targets = nullptr;
    std::vector<CompiledKey> target_keys;
    CompiledGraph graph;    // Direct and Graph
    DirectParseCall direct;  // Direct
};

// The plan of one format rule, and of one parse rule, of a segment compiled
// with the schema's functor aliases.
FormatPlan formatPlan(const AnyMap& rule, const std::map<std::string, std::string>& aliases, const Graphs& graphs);
ParsePlan parsePlan(const AnyMap& rule, const std::map<std::string, std::string>& aliases, const Graphs& graphs);

}  // namespace kovra::resolvers
