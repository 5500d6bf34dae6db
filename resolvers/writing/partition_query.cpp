/*
 * Builds the query text of a partitioned segment in two passes over its partitions, both skipping
 * absent ones and deprecated ones unless included. The first pass takes the non-fallback
 * partitions: one whose first format text has the list form expands a context list into one
 * parameter per element, and any other is formatted by its own rules against an escaped copy of
 * the context. The second pass takes the fallback partitions: a "$K=$V" one writes the options map
 * minus the names other partitions read, and any other is formatted like an ordinary one. The
 * parts are joined by the segment's partition segmenter when the registry has it, else as "?a&b".
 */
#include "partition_query.h"

#include <set>
#include <vector>

#include <kovra/regex/bounded_regex.h>
#include <kovra/core/string_utils.h>

#include "../common/context_values.h"
#include "format_rules.h"
#include "option_parameters.h"
#include "../common/query_escaping.h"
#include "../common/rule_maps.h"

namespace kovra::resolvers {
namespace {

constexpr std::string_view kOptionsPrefix = "options.";
constexpr const char* kCatchAll = "$K=$V";

// prefix{key[*]}, as in tag={tags[*]}: one parameter per element of a list.
// Never destroyed, for threads still in calls while the program exits.
const core::BoundedRegex& listPattern() {
    static const core::BoundedRegex& pattern = *new core::BoundedRegex(R"(^(.+)\{([^}\[]+)\[\*\]\}$)");
    return pattern;
}

// The length check means a key of exactly "options." reserves nothing; "options.filter.name"
// reserves "filter.name", the dotted key appendOptionParameters builds for that nested entry.
void reserveOptionName(const std::string& key, std::set<std::string>& reserved) {
    if (key.size() > kOptionsPrefix.size() && key.compare(0, kOptionsPrefix.size(), kOptionsPrefix) == 0)
        reserved.insert(key.substr(kOptionsPrefix.size()));
}

// The option names that partitions read themselves, so that the catch-all
// leaves them out.
std::set<std::string> reservedOptionNames(const CompiledSegment& segment, const SchemaFields& schema) {
    std::set<std::string> reserved;
    for (const CompiledSegment* compiled : segment.partitions) {
        if (!compiled) continue;
        const KovraSegment& partition = schema.def(*compiled);
        // Fallback partitions are the ones the catch-all pass handles, so their targets reserve
        // nothing.
        if (hasFlag(partition.flags, SegmentFlags::FALLBACK)) continue;
        for (const auto& rule : partition.parse)
            if (const AnyMap* targets = ruleTargets(rule))
                for (const auto& entry : *targets) reserveOptionName(entry.first, reserved);
        for (const auto& entry : partition.targets) reserveOptionName(entry.first, reserved);
    }
    return reserved;
}

// Declared ahead because escapedMap and escapedValue call each other for nested maps.
std::any escapedValue(const std::any& value);

AnyMap escapedMap(const AnyMap& map) {
    AnyMap escaped;
    // Keys come out in the source map's own order, so each new entry belongs at the end and the
    // hint holds.
    for (const auto& [key, value] : map) escaped.emplace_hint(escaped.end(), key, escapedValue(value));
    return escaped;
}

// The value with every text in it escaped; other values as they are.
std::any escapedValue(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return escapeQueryText(*text);
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(&value))
        return PlaceholderValue(escapeQueryText(placeholder->value()));
    if (const auto* map = std::any_cast<AnyMap>(&value)) return escapedMap(*map);
    // Both list kinds are escaped element by element; numbers, booleans and other values pass
    // through unchanged.
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        std::vector<std::any> escaped;
        escaped.reserve(list->size());
        for (const auto& element : *list) escaped.push_back(escapedValue(element));
        return escaped;
    }
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&value)) {
        std::vector<std::string> escaped;
        escaped.reserve(texts->size());
        for (const auto& text : *texts) escaped.push_back(escapeQueryText(text));
        return escaped;
    }
    return value;
}

// A deprecated partition takes part only when the caller asks for deprecated ones.
bool skipped(const KovraSegment& partition, bool include_deprecated) {
    return hasFlag(partition.flags, SegmentFlags::DEPRECATED) && !include_deprecated;
}

}  // namespace

std::string firstFormatExpression(const KovraSegment& segment) {
    for (const auto& rule : segment.format) {
        const auto entry = ruleExpressions(rule);
        // A rule with no expressions entry is passed over, as is one whose entry is not a
        // non-empty list of texts.
        if (entry == rule.end()) continue;
        const auto* list = std::any_cast<std::vector<std::string>>(&entry->second);
        if (list && !list->empty()) return list->front();
    }
    return std::string();
}

std::optional<std::string> partitionQueryString(GenericResolver::Impl& impl, const CompiledSegment& segment,
                                                const AnyMap& context, const std::string& current_path,
                                                const SchemaFields& schema, bool include_deprecated,
                                                bool& non_finite) {
    // Reset first: every later step only ORs into it.
    non_finite = false;
    const std::set<std::string> reserved = reservedOptionNames(segment, schema);
    std::vector<std::string> parts;

    // Partitions formatted by their own rules see the context escaped; made
    // once, and only when such a partition is met.
    std::optional<AnyMap> escaped_context;
    auto formatPartition = [&](const CompiledSegment& partition) {
        // The escaped copy is built on the first partition that needs it and shared by the rest of
        // the call.
        if (!escaped_context) escaped_context = escapedMap(context);
        bool took_non_finite = false;
        // No shared state is passed, so each partition is formatted on its own. Its non-finite
        // flag counts only when its text is kept.
        FormatResult formatted = formatSegmentRules(impl, partition, *escaped_context, current_path, schema,
                                                    nullptr, &took_non_finite);
        if (formatted.success && !formatted.output.empty()) {
            parts.push_back(std::move(formatted.output));
            non_finite = non_finite || took_non_finite;
        }
    };

    for (const CompiledSegment* partition : segment.partitions) {
        if (!partition || skipped(schema.def(*partition), include_deprecated) ||
            hasFlag(schema.def(*partition).flags, SegmentFlags::FALLBACK))
            continue;
        const std::string text = firstFormatExpression(schema.def(*partition));
        // A text whose match gives up has no list form either.
        std::vector<core::RegexSpan> list;
        // For "tag={tags[*]}", group 1 is "tag=" and group 2 is "tags". The prefix comes from the
        // schema and is left as written; only element texts are escaped.
        if (listPattern().match(text, &list) != core::RegexOutcome::Match) {
            formatPartition(*partition);
            continue;
        }
        const auto group = [&](std::size_t n) {
            return text.substr(static_cast<std::size_t>(list[n].first),
                               static_cast<std::size_t>(list[n].second - list[n].first));
        };
        const std::any* value = findContextValue(context, group(2));
        if (!value) continue;
        // Only a list of std::any expands. With tags = ["a", 2] this adds "tag=a" and "tag=2". An
        // element without text, such as a map, is left out.
        if (const auto* elements = std::any_cast<std::vector<std::any>>(value)) {
            const std::string prefix = group(1);
            for (const auto& element : *elements) {
                if (auto element_text = contextValueToString(&element, "")) {
                    parts.push_back(prefix + escapeQueryText(*element_text));
                    non_finite = non_finite || isNonFiniteNumber(&element);
                }
            }
        }
    }

    // Running fallback partitions after all others puts catch-all parameters after every named
    // one.
    for (const CompiledSegment* partition : segment.partitions) {
        if (!partition || !hasFlag(schema.def(*partition).flags, SegmentFlags::FALLBACK) ||
            skipped(schema.def(*partition), include_deprecated))
            continue;
        // Only the exact text "$K=$V" selects the options expansion.
        if (firstFormatExpression(schema.def(*partition)) != kCatchAll) {
            formatPartition(*partition);
            continue;
        }
        const std::any* value = findContextValue(context, "options");
        if (!value) continue;
        // An "options" value that is not a map adds nothing.
        if (const auto* options = std::any_cast<AnyMap>(value))
            appendOptionParameters(*options, reserved, parts, non_finite);
    }

    if (parts.empty()) return std::nullopt;
    // When the registry has no segmenter for the uid, the plain "?" join below is used instead.
    if (schema.def(segment).partition_segmenter)
        if (auto segmenter = impl.registry->getSegmenter(*schema.def(segment).partition_segmenter))
            return segmenter->joinSegments("", parts);
    // For example, the parts "tag=a" and "limit=10" give "?tag=a&limit=10".
    return "?" + core::joinStrings(parts, "&");
}

}  // namespace kovra::resolvers
