/*
 * Walks a split path down a schema's segment tree one component at a time, and the first segment
 * whose parse succeeds claims each component. Each step merges the winner's parsed values into the
 * context and extends the endpoint name, the dotted endpoint path and the joined path it carries,
 * then recurses into the winner's children. A winner with keyed branches tries the branch whose
 * key matches the component, or else every keyed branch, each on its own copy of the context,
 * before it falls back to its default children. The walk ends when the components or the candidate
 * segments run out, and it reports how much of the path was consumed.
 */
#include <kovra/resolvers/generic_resolver_impl.h>

#include <algorithm>

#include <kovra/core/logging.h>
#include <kovra/core/nested_dict.h>
#include <kovra/core/string_utils.h>

#include "credential_masking.h"

namespace kovra::resolvers {
namespace {

using SegmentList = std::vector<std::shared_ptr<KovraSegment>>;

bool isDeprecated(const KovraSegment& segment) {
    return hasFlag(segment.flags, SegmentFlags::DEPRECATED);
}

// A segment switches on its component unless its only branch is the default one.
bool hasSwitchBranches(const KovraSegment& segment) {
    const auto& branches = segment.branches;
    // An empty branch map also counts as switching; the size test short-circuits, so begin() is
    // never dereferenced there.
    return branches.size() != 1 || branches.begin()->first != "";
}

}  // namespace

KovraContextResolve GenericResolver::Impl::resolvePathRecursive(
    const std::vector<std::string>& parts, std::size_t index, const SegmentList& segments,
    const std::string& current_path, AnyMap& context, const std::shared_ptr<KovraSchema>& schema,
    const std::string& endpoint_name, const std::string& endpoint_path, bool used_deprecated) {
    const std::string& segmenter_uid = schema->info.segmenter_uid;

    // Reached when every part was claimed or a level offers no segments: for parts {"a","b","c"}
    // stopping at index 2, the status is PARTIAL, resolved_path joins the root path with "a","b",
    // and unresolved_path is "c".
    if (index >= parts.size() || segments.empty()) {
        KovraContextResolve result;
        const bool consumed_all = index >= parts.size();
        result.status = consumed_all ? ResolverStatus::SUCCESS : ResolverStatus::PARTIAL;
        const auto segmenter = registry->getSegmenter(segmenter_uid);
        // min keeps the iterator inside parts should index exceed its size.
        const auto consumed_end = parts.begin() + static_cast<std::ptrdiff_t>(std::min(index, parts.size()));
        result.resolved_path =
            segmenter ? segmenter->joinSegments(schema->info.root_path,
                                                std::vector<std::string>(parts.begin(), consumed_end))
                      : std::string();
        // Without a segmenter neither path can be joined, so both stay empty.
        if (!consumed_all && segmenter) {
            std::string rest =
                segmenter->joinSegments("", std::vector<std::string>(consumed_end, parts.end()));
            // An empty join leaves unresolved_path unset rather than holding an empty string.
            if (!rest.empty()) result.unresolved_path = std::move(rest);
        }
        result.context = context;
        result.schema_uid = schema->info.uid;
        if (!endpoint_name.empty()) result.schema_endpoint = endpoint_name;
        if (!endpoint_path.empty()) result.schema_endpoint_path = endpoint_path;
        result.used_deprecated_traversal = used_deprecated;
        return result;
    }

    const std::string& component = parts[index];
    if (auto logger = core::getLogger("kovra.resolver"); logger->should_log(spdlog::level::debug))
        logger->debug("Resolving segment {}: '{}' against {} schema segments", index,
                      maskPassword(component), segments.size());

    // Without deprecated segments, their children stand in at this level,
    // after all of its own segments; they are not expanded again.
    const bool include_deprecated = options.include_deprecated;
    SegmentList spliced;
    if (!include_deprecated) {
        for (const auto& segment : segments) {
            if (!segment || !isDeprecated(*segment)) continue;
            for (const auto& branch : segment->branches)
                spliced.insert(spliced.end(), branch.second.begin(), branch.second.end());
        }
    }

    // Candidates are tried in order, this level's own segments before the spliced children, and
    // the loop stops at the first successful parse, so later candidates are never parsed.
    const KovraSegment* winner = nullptr;
    bool winner_spliced = false;
    SegmentResolve matched;
    const std::size_t candidate_count = segments.size() + spliced.size();
    for (std::size_t i = 0; i < candidate_count && !winner; ++i) {
        const auto& candidate = i < segments.size() ? segments[i] : spliced[i - segments.size()];
        // Spliced children that are themselves deprecated are skipped here as well.
        if (!candidate || (!include_deprecated && isDeprecated(*candidate))) continue;
        SegmentResolve attempt = resolveSegmentParse(*candidate, component, current_path, context, schema);
        if (!hasFlag(attempt.status, ResolverStatus::SUCCESS)) continue;
        winner = candidate.get();
        // A winner reached only through a deprecated parent still marks the walk as having used
        // deprecated traversal.
        winner_spliced = std::find(spliced.begin(), spliced.end(), candidate) != spliced.end();
        matched = std::move(attempt);
    }

    // No candidate matched: the result keeps the context so far but carries no resolved path,
    // endpoint or deprecated flag.
    if (!winner) {
        KovraContextResolve stopped;
        stopped.status = ResolverStatus::PARTIAL;
        stopped.context = context;
        stopped.schema_uid = schema->info.uid;
        return stopped;
    }

    // The winner's parsed values join the context before its children are tried, so their parses
    // receive them.
    core::deepMerge(context, matched.context);
    const std::string& next_endpoint = winner->endpoint.empty() ? endpoint_name : winner->endpoint;
    std::string next_endpoint_path = endpoint_path;
    // Named segments extend a dotted path, so "a" then "b" gives "a.b"; unnamed ones leave it
    // unchanged.
    if (!winner->name.empty())
        next_endpoint_path = endpoint_path.empty() ? winner->name : endpoint_path + "." + winner->name;
    const bool next_deprecated = used_deprecated || winner_spliced || isDeprecated(*winner);

    std::string next_path = current_path;
    if (const auto segmenter = registry->getSegmenter(segmenter_uid))
        next_path = segmenter->joinSegments(current_path, {component});

    // Used when the winner has no default branch, so the final recursion reaches the base case at
    // once.
    static const SegmentList kNoChildren;
    const auto defaults = winner->branches.find("");
    const SegmentList& default_children =
        defaults == winner->branches.end() ? kNoChildren : defaults->second;

    // Keys are compared case-insensitively with the component just claimed; a winner with no
    // branches passes this test, tries nothing, and drops to empty defaults.
    if (hasSwitchBranches(*winner)) {
        const std::string lowered = core::toLower(component);
        const SegmentList* chosen = nullptr;
        for (const auto& [key, children] : winner->branches) {
            if (!key.empty() && core::toLower(key) == lowered) {
                chosen = &children;
                break;
            }
        }
        auto tryBranch = [&](const SegmentList& children) {
            // Each branch works on a copy, so merges made along a failed branch never reach the
            // default walk.
            AnyMap branch_context = context;
            return resolvePathRecursive(parts, index + 1, children, next_path, branch_context, schema,
                                        next_endpoint, next_endpoint_path, next_deprecated);
        };
        if (chosen) {
            auto result = tryBranch(*chosen);
            if (hasFlag(result.status, ResolverStatus::SUCCESS)) return result;
        } else {
            // No key matched, so every keyed branch is tried in map order and the first full
            // success is returned.
            for (const auto& [key, children] : winner->branches) {
                if (key.empty()) continue;
                auto result = tryBranch(children);
                if (hasFlag(result.status, ResolverStatus::SUCCESS)) return result;
            }
        }
    }

    // A branch that did not succeed falls through to the default children, which use the live
    // context; their result is returned whatever its status.
    return resolvePathRecursive(parts, index + 1, default_children, next_path, context, schema,
                                next_endpoint, next_endpoint_path, next_deprecated);
}

}  // namespace kovra::resolvers
