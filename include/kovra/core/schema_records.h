#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/record_state.h>
#include <kovra/core/records.h>

namespace kovra {

// Where one parsed value goes; the key of a target in KovraSegment::targets is
// the dotted context key path that receives it.
struct Target {
    std::optional<std::variant<int, std::string>> group;
    std::optional<std::string> variable;
    std::string type = "string";
    bool is_array = false;
};

struct KovraSegment {
    std::string name;
    std::optional<std::string> pattern;
    SegmentFlags flags = SegmentFlags::NONE;
    std::vector<AnyMap> parse;
    std::vector<AnyMap> format;
    std::vector<std::string> format_update_keys;
    AnyMap placeholders;
    std::map<std::string, Target> targets;
    std::weak_ptr<KovraSegment> parent;
    // Named "template" in schema files and in Python; a keyword in C++.
    std::string template_name;
    // "" holds the default children, other keys the cases of a switch.
    std::map<std::string, std::vector<std::shared_ptr<KovraSegment>>> branches;
    std::string endpoint;
    std::optional<std::string> partition_segmenter;
    std::vector<std::shared_ptr<KovraSegment>> partitions;
    bool ordered_partitions = false;
    std::map<std::string, std::string> branch_endpoints;
    // Which compiled snapshots read the segment (record_state.h).
    detail::RecordState resolver_state;

    KovraSegment() = default;
    KovraSegment(const KovraSegment&) = default;
    KovraSegment(KovraSegment&&) = default;
    KovraSegment& operator=(const KovraSegment&) = default;
    KovraSegment& operator=(KovraSegment&&) = default;
    // Releases the subtree that only this segment keeps alive one segment at
    // a time: released child by child, a deep tree would take stack frames
    // for every level.
    KOVRA_API ~KovraSegment();
};

struct KovraSchemaInfo {
    std::optional<std::string> path;
    std::string uid;
    std::string root_path;
    std::string path_pattern;
    std::vector<AnyMap> context_filters;
    std::string segmenter_uid;
    std::vector<std::string> functor_uids;
    std::map<std::string, std::string> functor_aliases;
    std::map<std::string, std::vector<std::string>> endpoints;
    std::optional<std::string> extends;
    // Which compiled snapshots read the metadata (record_state.h).
    detail::RecordState resolver_state;
};

struct KovraSchema {
    KovraSchemaInfo info;
    std::vector<std::shared_ptr<KovraSegment>> root_segments;
    KovraConfig config;
    std::map<std::string, AnyMap> templates;
    // The resolver's snapshots of the schema (record_state.h).
    detail::SchemaState resolver_state;
};

struct KovraParseOptions {
    std::optional<std::vector<std::string>> endpoint;
    std::optional<std::vector<std::string>> schema;
    std::optional<SegmentLimit> segment_limit;
    std::map<std::string, std::string> placeholders;
    bool allow_partial = true;
    bool include_deprecated = false;
    int max_backtrack_iterations = 10;
    int verbosity = 0;
};

struct KovraResolveMatch {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> source_path;
    std::optional<std::string> resolved_path;
    std::optional<std::string> unresolved_path;
    AnyMap context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
};

// Deliberately not derived from KovraResolveMatch: the same nine fields, then
// the candidates.
struct KovraContextResolve {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> source_path;
    std::optional<std::string> resolved_path;
    std::optional<std::string> unresolved_path;
    AnyMap context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
    std::vector<KovraResolveMatch> matches;
};

struct KovraPathResolve {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> resolved_path;
    AnyMap context;
    std::vector<std::string> missing_context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
    std::optional<std::string> furthest_segment;
    std::vector<KovraResolveMatch> matches;
};

// The resolver's result of matching one path component against one segment.
struct SegmentResolve {
    ResolverStatus status = ResolverStatus::NONE;
    std::string message;
    AnyMap context;
    std::set<std::string> parsed_keys;
    std::set<std::string> unparsed_keys;
};

}  // namespace kovra
