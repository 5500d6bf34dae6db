#pragma once

// What is compiled of one segment on its own, its core: a frozen copy of its
// own fields, its pattern compiled, its rules parsed into graphs (or their
// direct forms) and its target keys split. A core depends on the segment, the
// case mode of its pattern, the schema's functor aliases and the registry's
// functors, and snapshots that agree on them share it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "compiled_patterns.h"
#include "context_values.h"
#include "direct_calls.h"
#include "format_references.h"

namespace kovra::resolvers {

// Where a segment's own target takes its text from, and whether its type
// leaves the text as it is (most do: only "int", "float" and "bool" convert).
struct TargetSource {
    enum Kind : unsigned char { None, Group, Component };
    Kind kind = None;
    int group = 0;
    bool keeps_text = true;
};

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

// One parse rule as the rules read it: its "targets" map (null without one)
// and, when its "expressions" entry is a non-empty list of texts, their graph.
struct CompiledParseRule {
    const AnyMap* targets = nullptr;
    // The key path of each of the targets, split, in the map's order.
    std::vector<CompiledKey> target_keys;
    bool has_expressions = false;  // an "expressions" entry, of any type
    const std::vector<std::string>* expressions = nullptr;
    CompiledGraph graph;
    // The graph's direct form, when it is one call of a built-in case functor.
    std::optional<DirectParseCall> direct;
};

// One format rule: its expression texts (none when it has no usable list),
// its "when" condition, the template of a rule that is one plain text, and
// the graph of its expressions.
struct CompiledFormatRule {
    const std::vector<std::string>* expressions = nullptr;
    bool conditional = false;
    std::vector<CompiledKey> condition_keys;
    bool condition_exists = true;
    // The template of a text the parser reads as one template without calls.
    std::optional<CompiledTemplate> plain;
    CompiledGraph graph;
    // When the graph is one call of a built-in case functor, that functor.
    std::shared_ptr<IFunctor> direct;
    // When the graph is one call: the references of each of its dynamic
    // inputs (none for a literal one), unless an input is not a text.
    std::optional<std::vector<std::optional<CompiledTemplate>>> call_inputs;
};

// Whether an expression of a graph is a text with references and no functor.
inline bool isPureTemplate(const KovraExpression& expression) {
    return !expression.functor_info && expression.inputs.empty();
}

// The most references that a segment's plain templates may hold for a write
// to look their values up once, for the placeholder pass and the rules.
inline constexpr std::size_t kLookedUpOnce = 16;

struct SegmentCore {
    // The segment's own fields (frozenCopy): no branches, partitions or parent.
    KovraSegment def;
    // Null without a pattern.
    std::shared_ptr<const CompiledPattern> pattern;
    std::vector<CompiledParseRule> parse;  // one per rule of def.parse
    // The key path of each of def.targets, split, and its source, in the
    // map's order.
    std::vector<CompiledKey> target_keys;
    std::vector<TargetSource> target_sources;
    // Whether the key paths of def.targets and of the rules' targets are all
    // plain and none runs through another.
    bool keys_apart = false;
    std::vector<CompiledFormatRule> format;  // one per rule of def.format
    // Whether every format rule with texts is one plain template, with at
    // most kLookedUpOnce references in all: a write reads their values once.
    bool plain_format = false;

    // What it was compiled under.
    bool case_insensitive = false;
    std::map<std::string, std::string> aliases;
    const core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;
};

// How the segments of a tree are compiled: the case mode of their patterns
// and the rules' functor aliases and registry.
struct CoreMode {
    bool case_insensitive = false;
    std::map<std::string, std::string> aliases;
    const core::Registry* registry = nullptr;
    std::uint64_t functor_version = 0;

    bool fits(const SegmentCore& core) const {
        return core.case_insensitive == case_insensitive && core.registry == registry &&
               core.functor_version == functor_version && core.aliases == aliases;
    }
};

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

// The core of a segment whose own fields `def` holds (frozenCopy), compiled
// under `mode`.
std::shared_ptr<const SegmentCore> compileCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs);

// Segments whose pattern and rules were compiled so far in the process.
std::uint64_t segmentCoresCompiled();

}  // namespace kovra::resolvers
