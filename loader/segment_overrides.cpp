/*
 * Finds the segments of a loaded tree that an override key addresses, and lays an override
 * document over each of them. findOverrideTargets flattens the trees into candidates with
 * collectOverrideCandidates, then tries the exact dotted path, then the declared endpoint, then a
 * parsed wildcard pattern. applyOverride parses the document into a fresh segment and copies its
 * fields into the target by cascade mode, through updateSegmentFields and appendSegmentChildren.
 * Candidates hold the segment's shared pointer, so every change lands in the tree itself.
 */
#include "segment_overrides.h"

#include <optional>

#include <kovra/core/string_utils.h>
#include <kovra/loader/rule_document.h>
#include <kovra/loader/segment_document.h>

#include "schema_value_error.h"

namespace kovra::core {
namespace {

using Segments = std::vector<std::shared_ptr<KovraSegment>>;
using Components = std::vector<std::pair<std::string, std::string>>;

// One dotted element of a target pattern: a name with an optional case after '=', or "*" for
// exactly one segment, or "**" for any run of segments, including none.
struct PathToken {
    std::string name;
    std::optional<std::string> value;
    bool star = false;
    bool doubleStar = false;
};

// Joins only the names and ignores branch keys, so {("a","on"),("b","")} gives "a.b".
std::string pathOf(const Components& components) {
    std::string path;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i) path += '.';
        path += components[i].first;
    }
    return path;
}

// Depth first, with each segment pushed before its descendants. Components is copied per segment,
// so the branch key written for one segment never leaks into its siblings.
void collectOverrideCandidates(const Segments& segments, const Components& prefix,
                               std::vector<OverrideCandidate>& out) {
    for (const auto& segment : segments) {
        Components components = prefix;
        components.emplace_back(segment->name, "");
        out.push_back({segment, pathOf(components), components});
        for (const auto& [key, children] : segment->branches) {
            // The candidate for this segment was already pushed with an empty key. Only its
            // descendants see the case that leads to them.
            components.back().second = key;
            collectOverrideCandidates(children, components, out);
        }
        if (!segment->partitions.empty()) {
            components.back().second.clear();
            collectOverrideCandidates(segment->partitions, components, out);
        }
    }
}

std::vector<PathToken> parseTargetPattern(const std::string& key) {
    std::vector<PathToken> tokens;
    for (const auto& element : splitString(key, '.')) {
        PathToken token;
        if (element == "*") {
            token.star = true;
        } else if (element == "**") {
            token.doubleStar = true;
        } else if (const auto eq = element.find('='); eq != std::string::npos) {
            token.name = element.substr(0, eq);
            token.value = element.substr(eq + 1);
        } else {
            token.name = element;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Matches tokens[t..] against components[c..], and both must run out together. For example,
// "a.**.c" on a,b,c: after "a", "**" first skips nothing, and "c" against "b" fails. It then skips
// "b", "c" matches, and t and c both reach their ends.
bool matchFrom(const std::vector<PathToken>& tokens, std::size_t t, const Components& components,
               std::size_t c) {
    const std::size_t n = components.size();
    if (t == tokens.size()) return c == n;
    const PathToken& token = tokens[t];
    if (token.doubleStar) {
        for (std::size_t skip = c; skip <= n; ++skip)
            if (matchFrom(tokens, t + 1, components, skip)) return true;
        return false;
    }
    // A name or "*" token needs one component left.
    if (c == n) return false;
    if (!token.star) {
        if (components[c].first != token.name) return false;
        // The key of the last component is always empty, so a name=case token matches there only
        // with an empty case.
        if (token.value && components[c].second != *token.value) return false;
    }
    return matchFrom(tokens, t + 1, components, c + 1);
}

// Anchored at the last component, free at the start.
bool matchTargetPattern(const std::vector<PathToken>& tokens, const Components& components) {
    // Every start is tried, but matchFrom needs all components consumed, so the match is free at
    // the start and fixed at the end.
    if (tokens.empty()) return false;
    for (std::size_t start = 0; start < components.size(); ++start)
        if (matchFrom(tokens, 0, components, start)) return true;
    return false;
}

// Only the keys and whether each value is present are compared, except "expressions". Its contents
// must both be vectors of strings and be equal, or the rules differ.
bool sameRule(const AnyMap& a, const AnyMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end() || value.has_value() != other->second.has_value()) return false;
        if (key != "expressions" || !value.has_value()) continue;
        const auto* mine = std::any_cast<std::vector<std::string>>(&value);
        const auto* theirs = std::any_cast<std::vector<std::string>>(&other->second);
        if (!mine || !theirs || *mine != *theirs) return false;
    }
    return true;
}

// Whether the segment's format rules are none or the default rule its
// targets and pattern give: those follow a new pattern.
bool formatFollowsPattern(const KovraSegment& segment) {
    if (segment.format.empty()) return true;
    if (segment.format.size() != 1) return false;
    // The probe holds only targets and pattern, so the default rule it gets depends on nothing
    // else.
    KovraSegment probe;
    probe.targets = segment.targets;
    probe.pattern = segment.pattern;
    addDefaultFormatRule(probe);
    return probe.format.size() == 1 && sameRule(probe.format.front(), segment.format.front());
}

void updateSegmentFields(const Json::Value& override_doc, OverrideCandidate& candidate,
                         const KovraSegment& parsed) {
    KovraSegment& target = *candidate.segment;
    auto has = [&](const char* key) { return override_doc.isMember(key); };
    // A new pattern without a new format: a default rule taken from the old
    // pattern would write components that the new one rejects.
    const bool renew_default_format = has("pattern") && !has("format") && formatFollowsPattern(target);
    if (has("pattern")) target.pattern = parsed.pattern;
    if (has("parse")) target.parse = parsed.parse;
    if (has("format")) target.format = parsed.format;
    if (has("format_update_keys")) target.format_update_keys = parsed.format_update_keys;
    // Either key replaces the targets.
    if (has("targets") || has("target")) target.targets = parsed.targets;
    if (has("endpoint")) target.endpoint = parsed.endpoint;
    if (has("partition_segmenter")) target.partition_segmenter = parsed.partition_segmenter;
    if (has("ordered_partitions")) target.ordered_partitions = parsed.ordered_partitions;
    if (has("placeholders")) target.placeholders = parsed.placeholders;
    // Flags are only ORed in, never cleared. The break makes several flag keys add parsed.flags
    // once.
    for (const char* key :
         {"flags", "deprecated", "is_deprecated", "is_intermediate", "is_readonly", "is_fallback"}) {
        if (has(key)) {
            target.flags = target.flags | parsed.flags;
            break;
        }
    }
    // "(?!)" matches nothing: the segment can only be written, never parsed.
    if (has("pattern") && override_doc["pattern"].isString() &&
        override_doc["pattern"].asString() == "(?!)")
        target.flags = target.flags | SegmentFlags::READONLY;
    // The rule is rebuilt last, so it comes from the new pattern and the new targets.
    if (renew_default_format) {
        target.format.clear();
        addDefaultFormatRule(target);
    }
}

void appendSegmentChildren(OverrideCandidate& candidate, const KovraSegment& parsed) {
    KovraSegment& target = *candidate.segment;
    for (const auto& [key, children] : parsed.branches) {
        // Existing children of a case stay first. A new case key gets an entry of its own. The
        // children are shared pointers, so they join the tree without being copied.
        auto& list = target.branches[key];
        list.insert(list.end(), children.begin(), children.end());
    }
    target.partitions.insert(target.partitions.end(), parsed.partitions.begin(),
                             parsed.partitions.end());
    // A segment holding partitions, or declared with them, carries the bit.
    if (!target.partitions.empty() || hasFlag(parsed.flags, SegmentFlags::HAS_PARTITIONS))
        target.flags = target.flags | SegmentFlags::HAS_PARTITIONS;
}

SegmentFlags withoutPartitionsBit(SegmentFlags flags) {
    return static_cast<SegmentFlags>(static_cast<int>(flags) &
                                     ~static_cast<int>(SegmentFlags::HAS_PARTITIONS));
}

}  // namespace

std::vector<OverrideCandidate> findOverrideTargets(Segments& roots, const std::string& key) {
    std::vector<OverrideCandidate> candidates;
    // An empty prefix makes each root's path just its name.
    collectOverrideCandidates(roots, {}, candidates);
    std::vector<OverrideCandidate> found;
    for (const auto& candidate : candidates)
        if (candidate.path == key) found.push_back(candidate);
    if (!found.empty()) return found;
    for (const auto& candidate : candidates)
        if (candidate.segment->endpoint == key) found.push_back(candidate);
    if (!found.empty()) return found;
    // A key with neither '*' nor '=' is never read as a pattern.
    if (key.find_first_of("*=") == std::string::npos) return found;
    const auto tokens = parseTargetPattern(key);
    for (const auto& candidate : candidates)
        if (matchTargetPattern(tokens, candidate.components)) found.push_back(candidate);
    return found;
}

void applyOverride(const Json::Value& override_doc, OverrideCandidate& candidate,
                   const TemplateTable& templates) {
    const std::string mode = readingKey("cascade", [&] { return override_doc.get("cascade", "update").asString(); });
    KovraSegment& target = *candidate.segment;
    // The document is parsed under the target's name, so the parsed segment's name matches it.
    const auto parsed = parseSegmentFromJson(target.name, override_doc, templates);
    if (mode == "replace") {
        // The target keeps its place in the tree: name, template, children,
        // the switch-case endpoints that go with its cases, and the
        // partitions bit that goes with its partitions.
        std::string name = std::move(target.name);
        std::string template_name = std::move(target.template_name);
        auto branches = std::move(target.branches);
        auto partitions = std::move(target.partitions);
        auto branch_endpoints = std::move(target.branch_endpoints);
        // This is read before the assignment below replaces the flags.
        const bool had_partitions = hasFlag(target.flags, SegmentFlags::HAS_PARTITIONS);
        target = *parsed;
        target.name = std::move(name);
        target.template_name = std::move(template_name);
        target.branches = std::move(branches);
        target.partitions = std::move(partitions);
        target.branch_endpoints = std::move(branch_endpoints);
        // The bit from the document is dropped. It is restored only if the old target had it or
        // still holds partitions, because the partitions kept are the target's own.
        target.flags = withoutPartitionsBit(target.flags);
        if (had_partitions || !target.partitions.empty())
            target.flags = target.flags | SegmentFlags::HAS_PARTITIONS;
    } else if (mode == "overwrite") {
        // Template, children and endpoints all come from the parsed document, so they are empty
        // wherever the document gives none.
        std::string name = std::move(target.name);
        target = *parsed;
        target.name = std::move(name);
    } else {
        // Any mode other than "replace" or "overwrite" updates the fields, and only "append" adds
        // children as well.
        updateSegmentFields(override_doc, candidate, *parsed);
        if (mode == "append") appendSegmentChildren(candidate, *parsed);
    }
}

}  // namespace kovra::core
