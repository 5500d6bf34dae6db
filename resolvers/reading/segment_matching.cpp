#include <kovra/resolvers/generic_resolver_impl.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string_view>

#include <kovra/core/nested_dict.h>
#include <kovra/regex/bounded_regex.h>
#include <kovra/core/string_utils.h>
#include <kovra/resolvers/resolver_utils.h>

#include "../common/match_groups.h"
#include "partition_key_paths.h"
#include "segment_assignments.h"
#include "../snapshot/graph_cache.h"
#include "../calls/shared_calls.h"
#include "../common/query_escaping.h"
#include "../common/resolver_loggers.h"
#include "../common/resolver_steps.h"
#include "../common/target_conversion.h"
#include "../common/rule_maps.h"

namespace kovra::resolvers {
namespace {

SegmentResolve failure(std::string message) {
    SegmentResolve result;
    result.status = ResolverStatus::ERROR;
    result.message = std::move(message);
    return result;
}


// Group, type and array flag that a partition rule gives one target.
struct RuleTarget {
    int group = 0;
    std::string type = "string";
    bool is_array = false;
};

RuleTarget readRuleTarget(const std::any& source) {
    RuleTarget result;
    if (const auto* group = std::any_cast<int>(&source)) {
        result.group = *group;
    } else if (const auto* fields = std::any_cast<AnyMap>(&source)) {
        if (auto it = fields->find("group"); it != fields->end())
            if (const auto* group = std::any_cast<int>(&it->second)) result.group = *group;
        if (auto it = fields->find("type"); it != fields->end())
            if (const auto* type = std::any_cast<std::string>(&it->second)) result.type = *type;
        if (auto it = fields->find("is_array"); it != fields->end())
            if (const auto* is_array = std::any_cast<bool>(&it->second)) result.is_array = *is_array;
    }
    return result;
}

// The group spans of one match. They are copied into the match's groups
// before anything else runs on the thread, so one vector serves every match.
std::vector<core::RegexSpan>& threadSpans() {
    thread_local std::vector<core::RegexSpan> spans;
    return spans;
}

// A match given up on counts as no match; the schema's author learns of it.
void warnGivenUp(const SchemaFields& schema, const std::string& segment, const std::string& text,
                 core::RegexOutcome outcome) {
    walkLogger().warn("Pattern of segment '{}' in schema '{}' gave up on a text of {} characters ({}): "
                      "counted as no match",
                      segment, schema.uid(), text.size(), core::describeRegexOutcome(outcome));
}

// A pattern that does not compile makes every component a mismatch; the
// schema's author learns why once per pattern, when the log shows warnings
// (a pattern met while they are hidden is reported once they show).
void warnUncompiled(GenericResolver::Impl& impl, const SchemaFields& schema, const std::string& segment,
                    const std::string& pattern, const std::string& error) {
    spdlog::logger& logger = walkLogger();
    if (!logger.should_log(spdlog::level::warn)) return;
    {
        std::lock_guard<std::mutex> lock(impl.shared->reports);
        if (!impl.uncompiled_patterns.insert(pattern).second) return;
    }
    logger.warn("Pattern of segment '{}' in schema '{}' does not compile: {}", segment, schema.uid(), error);
}

// Whether `subject` matches the compiled pattern as a whole, with its groups.
core::RegexOutcome matchesWhole(const CompiledPattern& compiled, const std::string& subject, MatchGroups& groups,
                                std::vector<core::RegexSpan>& spans) {
    const core::RegexOutcome outcome = compiled.regex->match(subject, &spans);
    groups.assign(subject, spans.data(), outcome == core::RegexOutcome::Match ? spans.size() : 0);
    return outcome;
}

bool hasGroup(const MatchGroups& match, int group) {
    return group >= 0 && static_cast<std::size_t>(group) < match.size();
}

// Replaces each "{group[" digits "]}" by the text of that group, as a search
// for \{group\[(\d+)\]\} would, without a regular expression per call.
template <class Groups>
std::string substituteGroups(const std::string& text, const Groups& match) {
    constexpr std::string_view kOpen = "{group[";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find(kOpen, pos);
        if (at == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        const std::size_t digits = at + kOpen.size();
        std::size_t end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == digits || text.compare(end, 2, "]}") != 0) {
            out.append(text, pos, at + 1 - pos);
            pos = at + 1;
            continue;
        }
        // A number too large for an int throws std::out_of_range, as stoi does.
        const int group = std::stoi(text.substr(digits, end - digits));
        out.append(text, pos, at - pos);
        if (static_cast<std::size_t>(group) < match.size())
            out += match[static_cast<std::size_t>(group)].str();
        pos = end + 2;
    }
}

}  // namespace

namespace {

// The outputs of a segment's parse rules added to its assignments; with a
// lendable context straight from the rules, else through their result.
void parseRulesInto(GenericResolver::Impl& impl, const CompiledSegment& segment, const std::string& component,
                    const LevelPath& current_path, const AnyMap& context, AnyMap* lendable,
                    const SchemaFields& schema, const MatchGroups* match, Assignments& assignments) {
    if (lendable) {
        detail::evaluateParseRulesInto(impl, segment, component, current_path, *lendable, schema, match,
                                       assignments);
        return;
    }
    auto parsed = detail::evaluateParseRules(impl, segment, component, current_path, context, nullptr, schema,
                                             match);
    if (parsed.success) assignments.addOutputs(std::move(parsed));
}

}  // namespace

namespace {

// What a segment that accepts its component yields: its targets' values from
// the match (none without a pattern), its rules' outputs and its partitions'.
SegmentResolve takeSegment(GenericResolver::Impl& impl, const CompiledSegment& compiled,
                           const std::string& component, const LevelPath& current_path, const AnyMap& context,
                           AnyMap* lendable, const SchemaFields& schema, UndoLog* undo,
                           const MatchGroups* matched) {
    const SegmentCore& core = schema.core(compiled);
    const KovraSegment& segment = core.def;
    SegmentResolve result;
    result.status = ResolverStatus::SUCCESS;
    if (!lendable) result.message = std::string("Success");  // moved in: cheaper than assigning the literal
    Assignments assignments;
    // The walk's context takes the values in place unless partitions follow
    // (they build on the result context) or the values would merge otherwise.
    auto finish = [&](bool partitions_follow) {
        if (lendable && !partitions_follow && assignments.writableInPlace(core.keys_apart))
            assignments.writeInto(*lendable, undo);
        else
            assignments.writeInto(result.context);
    };

    if (!matched) {
        if (!segment.parse.empty())
            parseRulesInto(impl, compiled, component, current_path, context, lendable, schema, nullptr, assignments);
        finish(false);
        return result;
    }
    const MatchGroups& match = *matched;

    // An empty text (a group that took no part in the match included) is not assigned.
    const CompiledKey* key = core.target_keys.data();
    const TargetSource* source = core.target_sources.data();
    for (auto entry = segment.targets.begin(); entry != segment.targets.end(); ++entry, ++key, ++source) {
        const char* first = nullptr;
        const char* last = nullptr;
        if (source->kind == TargetSource::Group) {
            if (!hasGroup(match, source->group)) continue;
            const MatchGroups::Group& group = match[static_cast<std::size_t>(source->group)];
            if (!group.matched) continue;
            first = group.first;
            last = group.second;
        } else if (source->kind == TargetSource::Component) {
            first = component.data();
            last = first + component.size();
        }
        if (first == last) continue;
        const auto& [name, target] = *entry;
        if (source->keeps_text) {
            assignments.add(name, std::any(std::in_place_type<std::string>, first, last), key);
            continue;
        }
        auto [converted, typed, message] = convertTargetText(std::string(first, last), target.type, name, segment.name);
        if (converted) assignments.add(name, std::move(typed), key);
    }

    if (!segment.parse.empty())
        parseRulesInto(impl, compiled, component, current_path, context, lendable, schema, &match, assignments);

    const bool partitioned = hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS) &&
                             !compiled.partitions.empty() && match.size() > 1;
    finish(partitioned);
    if (partitioned) {
        const std::string text = match[1].str();
        std::vector<std::string> items;
        if (segment.partition_segmenter)
            if (auto segmenter = impl.registry->getSegmenter(*segment.partition_segmenter))
                items = segmenter->splitPath("", text);
        if (items.empty()) items = core::splitString(text, '&');

        for (const auto& item : items) {
            bool taken = false;
            for (const CompiledSegment* partition : compiled.partitions) {
                if (!partition || hasFlag(schema.def(*partition).flags, SegmentFlags::FALLBACK)) continue;
                if ((taken = detail::applyPartition(impl, item, *partition, result.context, schema))) break;
            }
            if (taken) continue;
            for (const CompiledSegment* partition : compiled.partitions) {
                if (!partition || !hasFlag(schema.def(*partition).flags, SegmentFlags::FALLBACK)) continue;
                if (detail::applyPartition(impl, item, *partition, result.context, schema)) break;
            }
        }
    }
    return result;
}

}  // namespace

// The walk, which lends its context, reads only the status and the values: no
// message of a match or a mismatch is built for it. The pattern is matched
// before anything is made for the values.
SegmentResolve detail::matchSegment(GenericResolver::Impl& impl, const CompiledSegment& compiled,
                                    const std::string& component, const LevelPath& current_path,
                                    const AnyMap& context, AnyMap* lendable, const SchemaFields& schema,
                                    UndoLog* undo, std::vector<core::RegexSpan>* spans) {
    const KovraSegment& segment = schema.def(compiled);
    // A NUL byte would end the value for the system's calls: no segment takes
    // it. The text read as a C string ends early at one.
    if (std::strlen(component.c_str()) != component.size())
        return failure(lendable ? std::string() : std::string("Component holds a NUL byte"));
    if (!segment.pattern)
        return takeSegment(impl, compiled, component, current_path, context, lendable, schema, undo, nullptr);

    const std::string& pattern = *segment.pattern;
    MatchGroups match;
    try {
        const CompiledPattern& pattern_compiled = *schema.core(compiled).pattern;
        if (!pattern_compiled.regex) {
            warnUncompiled(impl, schema, segment.name, pattern, pattern_compiled.error);
            return failure("Regex error: " + pattern_compiled.error);
        }
        const core::RegexOutcome outcome =
            matchesWhole(pattern_compiled, component, match, spans ? *spans : threadSpans());
        if (outcome != core::RegexOutcome::Match) {
            if (outcome != core::RegexOutcome::NoMatch) warnGivenUp(schema, segment.name, component, outcome);
            return failure(lendable ? std::string() : "Pattern mismatch: " + component + " vs " + pattern);
        }
    } catch (const std::regex_error& error) {
        return failure(std::string("Regex error: ") + error.what());
    }
    return takeSegment(impl, compiled, component, current_path, context, lendable, schema, undo, &match);
}

SegmentResolve GenericResolver::Impl::resolveSegmentParse(const KovraSegment& segment,
                                                          const std::string& component,
                                                          const std::string& current_path,
                                                          const AnyMap& context,
                                                          const std::shared_ptr<KovraSchema>& schema) {
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledSegment& compiled = loose.segment(segment);
    return detail::matchSegment(*this, compiled, component, LevelPath(current_path), context, nullptr,
                                SchemaFields::of(schema), nullptr);
}

bool GenericResolver::Impl::applySegmentTargets(const std::string& item,
                                                const KovraSegment& partition, AnyMap& result) {
    LooseSegments loose = looseSegments(*this, nullptr);
    const CompiledSegment& compiled = loose.partition(partition);
    return detail::applyPartition(*this, item, compiled, result, SchemaFields::of(nullptr));
}

namespace {

// An item whose key, made from its own text, would nest a context deeper than
// a resolver walks levels is not taken by the partition.
bool refusedKeyPath(const std::string& key_path) {
    warnTooManyKeyParts(key_path);
    return false;
}

}  // namespace

bool detail::applyPartition(GenericResolver::Impl& impl, const std::string& item, const CompiledSegment& compiled,
                            AnyMap& result, const SchemaFields& schema) {
    const KovraSegment& partition = schema.def(compiled);
    if (!partition.pattern) return false;

    // Assignments wait here until the whole item has matched, so that an item
    // that fails part-way leaves nothing behind.
    struct Assignment {
        bool append;
        std::string key_path;
        std::any value;
    };
    std::vector<Assignment> pending;

    try {
        // Only a leading "(?i)" makes a partition pattern case-insensitive.
        const CompiledPattern& pattern = *schema.core(compiled).pattern;
        if (!pattern.regex) {
            warnUncompiled(impl, schema, partition.name, *partition.pattern, pattern.error);
            return false;
        }
        std::vector<core::RegexSpan>& spans = threadSpans();
        const core::RegexOutcome outcome = pattern.regex->match(item, &spans);
        if (outcome != core::RegexOutcome::Match) {
            if (outcome != core::RegexOutcome::NoMatch) warnGivenUp(schema, partition.name, item, outcome);
            return false;
        }
        MatchGroups match;
        match.assign(item, spans.data(), spans.size());

        std::set<std::string> assigned;
        for (const auto& rule : partition.parse) {
            const AnyMap* targets = ruleTargets(rule);
            if (!targets) continue;
            for (const auto& [key, source] : *targets) {
                // Query-string keys and values are written escaped.
                const std::string key_path = unescapeQueryText(substituteGroups(key, match));
                if (tooManyKeyParts(key_path)) return refusedKeyPath(key_path);
                const RuleTarget target = readRuleTarget(source);
                if (target.group >= 0 && static_cast<std::size_t>(target.group) >= match.size())
                    continue;
                if (hasEmptyKeyPart(key_path)) continue;
                std::string value =
                    target.group < 0 ? std::string()
                                     : unescapeQueryText(match[static_cast<std::size_t>(target.group)].str());
                auto [converted, typed, message] =
                    core::convertTargetValue(std::move(value), target.type, key_path, partition.name);
                if (converted) pending.push_back({target.is_array, key_path, std::move(typed)});
                assigned.insert(key_path);
            }
        }

        for (const auto& [key, target] : partition.targets) {
            const std::string key_path = unescapeQueryText(substituteGroups(key, match));
            if (tooManyKeyParts(key_path)) return refusedKeyPath(key_path);
            if (hasEmptyKeyPart(key_path) || assigned.count(key_path)) continue;
            const int* group = target.group ? std::get_if<int>(&*target.group) : nullptr;
            if (!group || !hasGroup(match, *group)) continue;
            std::string value = unescapeQueryText(match[static_cast<std::size_t>(*group)].str());
            if (value.empty()) continue;
            auto [converted, typed, message] =
                core::convertTargetValue(std::move(value), target.type, key_path, partition.name);
            if (converted) pending.push_back({target.is_array, key_path, std::move(typed)});
        }
    } catch (const std::exception&) {
        return false;
    }

    for (const auto& assignment : pending) {
        if (assignment.append)
            core::appendNestedValue(result, assignment.key_path, assignment.value, false);
        else
            core::setNestedValue(result, assignment.key_path, assignment.value);
    }
    return true;
}

std::string GenericResolver::Impl::substituteGroupRefs(const std::string& text,
                                                       const std::smatch& match) {
    return substituteGroups(text, match);
}

}  // namespace kovra::resolvers
