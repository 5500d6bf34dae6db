#pragma once

// What is compiled of one segment on its own, its core: a frozen copy of its
// own fields, its pattern compiled, the plan of each of its rules
// (rule_plans.h) and its target keys split. A core depends on the segment, the
// case mode of its pattern, the schema's functor aliases and the registry's
// functors, and snapshots that agree on them share it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

#include "compiled_patterns.h"
#include "../common/context_values.h"
#include "rule_plans.h"

namespace kovra::resolvers {

// Where a segment's own target takes its text from, and whether its type
// leaves the text as it is (most do: only "int", "float" and "bool" convert).
struct TargetSource {
    enum Kind : unsigned char { None, Group, Component };
    Kind kind = None;
    int group = 0;
    bool keeps_text = true;
};

// The most references that a segment's plain templates may hold for a write
// to look their values up once, for the placeholder pass and the rules.
inline constexpr std::size_t kLookedUpOnce = 16;

struct SegmentCore {
    // The segment's own fields (frozenCopy): no branches, partitions or parent.
    KovraSegment def;
    // Null without a pattern.
    std::shared_ptr<const CompiledPattern> pattern;
    std::vector<ParsePlan> parse;  // one per rule of def.parse
    // The key path of each of def.targets, split, and its source, in the
    // map's order.
    std::vector<CompiledKey> target_keys;
    std::vector<TargetSource> target_sources;
    // Whether the key paths of def.targets and of the rules' targets are all
    // plain and none runs through another.
    bool keys_apart = false;
    std::vector<FormatPlan> format;  // one per rule of def.format
    // Whether every format rule with texts is a template, with at most
    // kLookedUpOnce references in all: a write reads their values once.
    bool templates_only = false;
    // Whether the segment has one format rule, unconditional, whose text is
    // one reference alone ("{shot.name}"): a text found at its key is the
    // component itself, as the rule renders it.
    bool lone_reference = false;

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

// The core of a segment whose own fields `def` holds (frozenCopy), compiled
// under `mode`.
std::shared_ptr<const SegmentCore> compileCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs);

// Segments whose pattern and rules were compiled so far in the process.
std::uint64_t segmentCoresCompiled();

}  // namespace kovra::resolvers
