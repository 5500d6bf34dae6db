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
};

struct CompiledSchema;

// Where a schema keeps the form the resolver compiles it into on first use,
// and again once the tree may have changed (schema_edits.h). A call holds the
// form it reads: one made meanwhile for a newer tree replaces it here without
// freeing it under that call. A copy of a schema starts without one: the
// copy's tree may be edited.
class CompiledSchemaSlot {
public:
    CompiledSchemaSlot() = default;
    CompiledSchemaSlot(const CompiledSchemaSlot&) noexcept {}
    CompiledSchemaSlot& operator=(const CompiledSchemaSlot&) noexcept {
        std::atomic_store_explicit(&owner_, std::shared_ptr<const CompiledSchema>(), std::memory_order_release);
        return *this;
    }

    // The compiled form kept, or null before the first use.
    std::shared_ptr<const CompiledSchema> load() const {
        return std::atomic_load_explicit(&owner_, std::memory_order_acquire);
    }
    // Keeps `made` in place of `seen`, unless another thread has kept one of
    // its own since `seen` was loaded.
    void replace(std::shared_ptr<const CompiledSchema> seen, std::shared_ptr<const CompiledSchema> made) const {
        std::atomic_compare_exchange_strong_explicit(&owner_, &seen, std::move(made), std::memory_order_acq_rel,
                                                     std::memory_order_acquire);
    }

private:
    mutable std::shared_ptr<const CompiledSchema> owner_;
};

struct KovraSchema {
    KovraSchemaInfo info;
    std::vector<std::shared_ptr<KovraSegment>> root_segments;
    KovraConfig config;
    std::map<std::string, AnyMap> templates;
    // Made and read by the resolver only.
    CompiledSchemaSlot compiled;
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
