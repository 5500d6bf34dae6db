#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/types.h>

namespace kovra::core {

// One addressable segment of a tree: the segment, its dotted path of names
// from a root, and per segment on the way its name and the key of the branch
// that leads on (empty for default children, partitions and the last one).
struct OverrideCandidate {
    std::shared_ptr<KovraSegment> segment;
    std::string path;
    std::vector<std::pair<std::string, std::string>> components;
};

// The segments an "overrides" key addresses, in tree order (depth first,
// default children before switch cases, branches before partitions). The
// first form that finds anything decides: the exact dotted path from a root,
// then the segments declaring that endpoint, then (for a key holding '*' or
// '=') a pattern of names, "*" (one segment), "**" (any run) and name=case,
// anchored at the addressed segment and free at the start.
KOVRA_API std::vector<OverrideCandidate> findOverrideTargets(
    std::vector<std::shared_ptr<KovraSegment>>& roots, const std::string& key);

// Lays an override document over one target by its "cascade" mode: "update"
// (the default, and any unknown text) copies the fields whose keys the
// override holds and adds flags; "append" also appends its children;
// "replace" takes every field but the target's name, template, children and
// switch-case endpoints; "overwrite" takes everything but the name.
KOVRA_API void applyOverride(const Json::Value& override_doc, OverrideCandidate& candidate,
                             const TemplateTable& templates);

}  // namespace kovra::core
