#include <kovra/resolvers/generic_resolver_impl.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <new>
#include <set>

#include <kovra/core/nested_dict.h>
#include <kovra/regex/bounded_regex.h>
#include <kovra/core/string_utils.h>
#include <kovra/resolvers/resolver_utils.h>

#include "match_groups.h"
#include "segment_assignments.h"
#include "shortcut_slots.h"
#include "query_escaping.h"
#include "resolver_loggers.h"
#include "resolver_steps.h"
#include "target_conversion.h"
#include "rule_maps.h"

namespace kovra::resolvers {
namespace {

const std::string kCaseInsensitivePrefix = "(?i)";

bool startsWithCaseInsensitivePrefix(const std::string& pattern) {
    return pattern.compare(0, kCaseInsensitivePrefix.size(), kCaseInsensitivePrefix) == 0;
}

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
void warnGivenUp(const KovraSchema* schema, const std::string& segment, const std::string& text,
                 core::RegexOutcome outcome) {
    walkLogger().warn("Pattern of segment '{}' in schema '{}' gave up on a text of {} characters ({}): "
                      "counted as no match",
                      segment, schema ? schema->info.uid : std::string(), text.size(),
                      core::describeRegexOutcome(outcome));
}

// A pattern that does not compile makes every component a mismatch; the
// schema's author learns why once per pattern, when the log shows warnings
// (a pattern met while they are hidden is reported once they show).
void warnUncompiled(GenericResolver::Impl& impl, const KovraSchema* schema, const std::string& segment,
                    const std::string& pattern, const std::string& error) {
    spdlog::logger& logger = walkLogger();
    if (!logger.should_log(spdlog::level::warn) || !impl.uncompiled_patterns.insert(pattern).second) return;
    logger.warn("Pattern of segment '{}' in schema '{}' does not compile: {}", segment,
                schema ? schema->info.uid : std::string(), error);
}

// FNV-1a: cheap for the short texts that path components are.
std::size_t textHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<std::size_t>(hash ^ hash >> 29);
}

// Spreads the kept outcomes over `slots` slots (a power of two); an outcome
// whose new slot is taken by another is dropped.
void regrowRecent(CompiledPattern& compiled, std::size_t slots) {
    std::vector<CompiledPattern::RecentMatch> grown(slots);
    for (auto& kept : compiled.recent)
        if (kept.used) grown[kept.hash & (slots - 1)] = std::move(kept);
    compiled.recent = std::move(grown);
    compiled.recent_evictions = 0;
}

// Whether `subject` matches the compiled pattern as a whole, with its groups.
// A pattern meets the same folder names again and again, so the outcome for
// a short text is remembered in the pattern's slots; a match that throws is
// not remembered and the error leaves as it came. Most patterns meet a few
// names only: their slots start few and grow once outcomes push each other
// out more often than there are slots.
core::RegexOutcome matchesWhole(CompiledPattern& compiled, const std::string& subject, MatchGroups& groups) {
    using Recent = CompiledPattern::RecentMatch;
    constexpr std::size_t kFirstSlots = 8;  // powers of two
    constexpr std::size_t kMaxSlots = 512;
    constexpr std::size_t kMaxSubject = 24;
    Recent* slot = nullptr;
    std::size_t hash = 0;
    if (subject.size() <= kMaxSubject) {
        if (compiled.recent.empty()) compiled.recent.resize(kFirstSlots);
        hash = textHash(subject);
        slot = &compiled.recent[hash & (compiled.recent.size() - 1)];
        if (slot->used && slot->hash == hash && slot->subject == subject) {
            groups.assign(subject, slot->groups, slot->group_count);
            return slot->matched ? core::RegexOutcome::Match : core::RegexOutcome::NoMatch;
        }
    }
    std::vector<core::RegexSpan>& spans = threadSpans();
    const core::RegexOutcome outcome = compiled.regex->match(subject, &spans);
    const bool matched = outcome == core::RegexOutcome::Match;
    groups.assign(subject, spans.data(), matched ? spans.size() : 0);
    // A match given up on is tried again (and reported again) next time.
    if (slot && (matched || outcome == core::RegexOutcome::NoMatch)) {
        if (slot->used && ++compiled.recent_evictions > compiled.recent.size() &&
            compiled.recent.size() < kMaxSlots) {
            regrowRecent(compiled, compiled.recent.size() * 8);
            slot = &compiled.recent[hash & (compiled.recent.size() - 1)];
        }
        slot->used = groups.size() <= Recent::kMaxGroups;
        slot->hash = hash;
        slot->subject = subject;
        slot->matched = matched;
        slot->group_count = static_cast<unsigned char>(slot->used ? groups.size() : 0);
        for (std::size_t n = 0; n < slot->group_count; ++n) slot->groups[n] = groups.span(n);
    }
    return outcome;
}

bool hasGroup(const MatchGroups& match, int group) {
    return group >= 0 && static_cast<std::size_t>(group) < match.size();
}

// Replaces each "{group[" digits "]}" by the text of that group, as a search
// for \{group\[(\d+)\]\} would, without a regular expression per call.
template <class Groups>
std::string substituteGroups(const std::string& text, const Groups& match) {
    static const std::string kOpen = "{group[";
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

CompiledPattern& GenericResolver::Impl::compiledPattern(const std::string& pattern,
                                                        bool case_insensitive) {
    PatternShortcut& shortcut = shortcutSlot(pattern_shortcuts, &pattern);
    if (shortcut.address == &pattern && shortcut.compiled && shortcut.case_insensitive == case_insensitive &&
        *shortcut.text == pattern)
        return *shortcut.compiled;

    const bool forced = startsWithCaseInsensitivePrefix(pattern);
    const bool icase = forced || case_insensitive;
    auto& table = icase ? case_insensitive_patterns : case_sensitive_patterns;
    if (auto found = table.find(pattern); found != table.end()) {
        shortcut = PatternShortcut{&pattern, case_insensitive, &found->first, &found->second};
        return found->second;
    }

    CompiledPattern compiled;
    try {
        auto flags = std::regex::ECMAScript;
        if (icase) flags |= std::regex::icase;
        compiled.regex.emplace(forced ? pattern.substr(kCaseInsensitivePrefix.size()) : pattern, flags);
    } catch (const std::regex_error& error) {
        compiled.error = error.what();
    }
    auto& entry = *table.emplace(pattern, std::move(compiled)).first;
    shortcut = PatternShortcut{&pattern, case_insensitive, &entry.first, &entry.second};
    return entry.second;
}

namespace {

// The outputs of a segment's parse rules added to its assignments; with a
// lendable context straight from the rules, else through their result.
void parseRulesInto(GenericResolver::Impl& impl, const KovraSegment& segment, const std::string& component,
                    const LevelPath& current_path, const AnyMap& context, AnyMap* lendable,
                    const std::shared_ptr<KovraSchema>& schema, const MatchGroups* match,
                    Assignments& assignments) {
    if (lendable) {
        detail::evaluateParseRulesInto(impl, segment, component, current_path, *lendable, schema, match,
                                       assignments);
        return;
    }
    auto parsed = detail::evaluateParseRules(impl, segment, component, current_path, context, nullptr,
                                             schema, match);
    if (parsed.success) assignments.addOutputs(std::move(parsed));
}

// applySegmentTargets; a match given up on is reported with the schema.
bool applyPartition(GenericResolver::Impl& impl, const std::string& item, const KovraSegment& partition,
                    AnyMap& result, const KovraSchema* schema);

// resolveSegmentParse, with `lendable` handed on to the parse rules. The walk,
// which lends its context, reads only the status and the values: no message
// of a match or a mismatch is built for it.
SegmentResolve matchSegment(GenericResolver::Impl& impl, const KovraSegment& segment,
                            const std::string& component, const LevelPath& current_path,
                            const AnyMap& context, AnyMap* lendable,
                            const std::shared_ptr<KovraSchema>& schema, UndoLog* undo) {
    SegmentResolve result;
    result.status = ResolverStatus::SUCCESS;
    if (!lendable) result.message = std::string("Success");  // moved in: cheaper than assigning the literal
    Assignments assignments;
    // The walk's context takes the values in place unless partitions follow
    // (they build on the result context) or the values would merge otherwise.
    auto finish = [&](bool partitions_follow) {
        if (lendable && !partitions_follow && assignments.writableInPlace())
            assignments.writeInto(*lendable, undo);
        else
            assignments.writeInto(result.context);
    };

    // A NUL byte would end the value for the system's calls: no segment takes it.
    if (component.find('\0') != std::string::npos)
        return failure(lendable ? std::string() : std::string("Component holds a NUL byte"));

    if (!segment.pattern) {
        if (!segment.parse.empty()) {
            parseRulesInto(impl, segment, component, current_path, context, lendable, schema, nullptr,
                           assignments);
        }
        finish(false);
        return result;
    }

    const std::string& pattern = *segment.pattern;
    const bool case_insensitive = !(schema && schema->config.case_sensitive);
    MatchGroups match;
    try {
        CompiledPattern& compiled = impl.compiledPattern(pattern, case_insensitive);
        if (!compiled.regex) {
            warnUncompiled(impl, schema.get(), segment.name, pattern, compiled.error);
            return failure("Regex error: " + compiled.error);
        }
        const core::RegexOutcome outcome = matchesWhole(compiled, component, match);
        if (outcome != core::RegexOutcome::Match) {
            if (outcome != core::RegexOutcome::NoMatch)
                warnGivenUp(schema.get(), segment.name, component, outcome);
            return failure(lendable ? std::string()
                                    : "Pattern mismatch: " + component + " vs " + pattern);
        }
    } catch (const std::regex_error& error) {
        return failure(std::string("Regex error: ") + error.what());
    }

    for (const auto& [name, target] : segment.targets) {
        std::string value;
        if (target.group) {
            const int* group = std::get_if<int>(&*target.group);
            if (group && hasGroup(match, *group)) value = match[static_cast<std::size_t>(*group)].str();
        } else if (target.variable && *target.variable == "value") {
            value = component;
        }
        if (value.empty() || name.empty()) continue;
        auto [converted, typed, message] =
            convertTargetText(std::move(value), target.type, name, segment.name);
        if (converted) assignments.add(name, std::move(typed));
    }

    if (!segment.parse.empty()) {
        parseRulesInto(impl, segment, component, current_path, context, lendable, schema, &match,
                       assignments);
    }

    const bool partitioned = hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS) &&
                             !segment.partitions.empty() && match.size() > 1;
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
            for (const auto& partition : segment.partitions) {
                if (!partition || hasFlag(partition->flags, SegmentFlags::FALLBACK)) continue;
                if ((taken = applyPartition(impl, item, *partition, result.context, schema.get()))) break;
            }
            if (taken) continue;
            for (const auto& partition : segment.partitions) {
                if (!partition || !hasFlag(partition->flags, SegmentFlags::FALLBACK)) continue;
                if (applyPartition(impl, item, *partition, result.context, schema.get())) break;
            }
        }
    }
    return result;
}

}  // namespace

SegmentResolve GenericResolver::Impl::resolveSegmentParse(const KovraSegment& segment,
                                                          const std::string& component,
                                                          const std::string& current_path,
                                                          const AnyMap& context,
                                                          const std::shared_ptr<KovraSchema>& schema) {
    return matchSegment(*this, segment, component, LevelPath(current_path), context, nullptr, schema, nullptr);
}

SegmentResolve detail::resolveSegmentParseLending(GenericResolver::Impl& impl,
                                                  const KovraSegment& segment,
                                                  const std::string& component,
                                                  const LevelPath& current_path, AnyMap& context,
                                                  const std::shared_ptr<KovraSchema>& schema,
                                                  UndoLog& undo) {
    return matchSegment(impl, segment, component, current_path, context, &context, schema, &undo);
}

bool GenericResolver::Impl::applySegmentTargets(const std::string& item,
                                                const KovraSegment& partition, AnyMap& result) {
    return applyPartition(*this, item, partition, result, nullptr);
}

namespace {

// An item whose key, made from its own text, would nest a context deeper than
// a resolver walks levels is not taken by the partition.
bool refusedKeyPath(const std::string& key_path) {
    warnTooManyKeyParts(key_path);
    return false;
}

bool applyPartition(GenericResolver::Impl& impl, const std::string& item, const KovraSegment& partition,
                    AnyMap& result, const KovraSchema* schema) {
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
        const CompiledPattern& compiled = impl.compiledPattern(*partition.pattern, false);
        if (!compiled.regex) {
            warnUncompiled(impl, schema, partition.name, *partition.pattern, compiled.error);
            return false;
        }
        std::vector<core::RegexSpan>& spans = threadSpans();
        const core::RegexOutcome outcome = compiled.regex->match(item, &spans);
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
                if (key_path.empty()) continue;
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
            if (key_path.empty() || assigned.count(key_path)) continue;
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

}  // namespace

std::string GenericResolver::Impl::substituteGroupRefs(const std::string& text,
                                                       const std::smatch& match) {
    return substituteGroups(text, match);
}

}  // namespace kovra::resolvers
