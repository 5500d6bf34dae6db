// Context pre-population: combined values parsed back through the segments
// that declare format-update keys, before a path is written; and the dotted
// text view of a context that template rendering reads.

#include <kovra/resolvers/generic_resolver_impl.h>

#include <algorithm>

#include <kovra/core/nested_dict.h>

#include "../snapshot/snapshot.h"
#include "context_prepopulation.h"
#include "../common/context_values.h"
#include "../snapshot/graph_cache.h"
#include "../common/resolver_loggers.h"
#include "../common/resolver_steps.h"
#include "../snapshot/tree_refusal.h"

namespace kovra::resolvers {
namespace {

// The value to parse back: the first candidate key holding a non-empty text
// or a placeholder.
const std::any* sourceValue(const KovraSegment& segment, const AnyMap& context) {
    auto usable = [&](const std::string& key) -> const std::any* {
        const std::any* value = findContextValue(context, key);
        if (!value) return nullptr;
        if (const auto* text = std::any_cast<std::string>(value)) return text->empty() ? nullptr : value;
        return std::any_cast<PlaceholderValue>(value) ? value : nullptr;
    };
    for (const auto& key : segment.format_update_keys)
        if (const std::any* value = usable(key)) return value;
    for (const auto& entry : segment.targets) {
        const auto& keys = segment.format_update_keys;
        if (std::find(keys.begin(), keys.end(), entry.first) != keys.end()) continue;
        if (const std::any* value = usable(entry.first)) return value;
    }
    return nullptr;
}

}  // namespace

bool prepopulateSegment(GenericResolver::Impl& impl, const CompiledSegment& compiled, AnyMap& context,
                        const SchemaFields& schema) {
    const KovraSegment& segment = schema.def(compiled);
    if (segment.format_update_keys.empty()) return true;
    spdlog::logger* logger = &walkLogger();
    const std::any* source = sourceValue(segment, context);
    if (!source) return false;
    const auto& keys = segment.format_update_keys;
    if (std::all_of(keys.begin(), keys.end(),
                    [&](const auto& key) { return findContextValue(context, key) != nullptr; }))
        return false;
    // A placeholder is written as it stands, never parsed.
    const auto* text = std::any_cast<std::string>(source);
    if (!text) return false;

    const std::string component = *text;
    logger->debug("Prepopulating context for '{}' with value '{}'", segment.name, component);
    const SegmentResolve parsed = detail::matchSegment(impl, compiled, component, LevelPath(schema.rootPath()),
                                                       context, nullptr, schema, nullptr);
    const bool success = hasFlag(parsed.status, ResolverStatus::SUCCESS);
    logger->debug("Prepopulate read result for '{}': success={}, outputs={}", segment.name, success,
                  parsed.context.size());
    if (success) {
        core::deepMerge(context, parsed.context);
        logger->debug("Prepopulate enriched context with {} top-level keys", parsed.context.size());
    }
    return true;
}

namespace {

// prepopulateContext at `depth` levels below the roots. Each level is a frame
// on the stack: a tree deeper than any the resolver accepts (changed since it
// was accepted, or walked step by step) is not followed further down.
void prepopulateLevel(GenericResolver::Impl& impl, const CompiledLevel& segments, AnyMap& context,
                      const SchemaFields& schema, std::size_t depth) {
    if (segments.empty()) return;
    spdlog::logger* logger = &walkLogger();
    if (depth >= kMaxTreeDepth) {
        logger->warn("Pre-population of schema '{}' stopped: its segment tree is deeper than {} levels",
                     schema.uid(), kMaxTreeDepth);
        return;
    }
    for (const CompiledSegment* segment : segments.segments) {
        if (!segment) continue;
        logger->trace("prepopulate visiting segment '{}' formatUpdateKeys={}", schema.def(*segment).name,
                      schema.def(*segment).format_update_keys.size());
        if (!prepopulateSegment(impl, *segment, context, schema)) continue;
        for (const auto& branch : segment->branches)
            prepopulateLevel(impl, branch.level, context, schema, depth + 1);
    }
}

}  // namespace

void GenericResolver::Impl::prepopulateContext(
    const std::vector<std::shared_ptr<KovraSegment>>& segments, AnyMap& context,
    const std::shared_ptr<KovraSchema>& schema) {
    // The segments as they stand now, compiled for this step alone.
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledLevel& level = loose.level(segments, true);
    prepopulateLevel(*this, level, context, SchemaFields::of(schema), 0);
}

void prepopulateFromSchema(GenericResolver::Impl& impl, const CompiledSchema& compiled, AnyMap& context) {
    const SchemaFields schema = SchemaFields::of(compiled);
    // A trace log names every segment visited: it keeps the whole walk.
    const CompiledTree& tree = *compiled.tree;
    if (!tree.prepopulating_known || walkLogger().should_log(spdlog::level::trace)) {
        prepopulateLevel(impl, tree.roots, context, schema, 0);
        return;
    }
    const auto& steps = tree.prepopulating;
    for (std::size_t at = 0; at < steps.size();)
        at = prepopulateSegment(impl, *steps[at].segment, context, schema) ? at + 1 : steps[at].after;
}

void GenericResolver::Impl::flattenContext(const AnyMap& context, const std::string& prefix,
                                           std::map<std::string, std::string>& out) {
    core::flattenNestedTexts(context, prefix, out);
}

}  // namespace kovra::resolvers
