#include <kovra/resolvers/generic_resolver_impl.h>

#include <array>
#include <memory>
#include <vector>

#include <kovra/expressions/expression_evaluator.h>

#include "../common/credential_masking.h"
#include "../common/direct_calls.h"
#include "../snapshot/rule_plans.h"
#include "../common/resolver_loggers.h"
#include "../common/resolver_steps.h"
#include "../snapshot/graph_cache.h"
#include "../common/rule_maps.h"
#include "segment_assignments.h"

namespace kovra::resolvers {
namespace {

const char* const kNoRuleMatched = "No parse expressions matched";

// The group a target source names: a number, or a map whose "group" is one.
std::optional<int> sourceGroup(const std::any& source) {
    if (const auto* number = std::any_cast<int>(&source)) return *number;
    if (const auto* fields = std::any_cast<AnyMap>(&source)) {
        if (auto entry = fields->find("group"); entry != fields->end())
            if (const auto* number = std::any_cast<int>(&entry->second)) return *number;
    }
    return std::nullopt;
}

// The text of group n, or nothing without a match or past its last group; a
// negative group names the empty text.
std::optional<std::string> groupText(const MatchGroups* match, int n) {
    if (!match || (n >= 0 && static_cast<std::size_t>(n) >= match->size())) return std::nullopt;
    if (n < 0) return std::string();
    return (*match)[static_cast<std::size_t>(n)].str();
}

// The group a text names as its number written in decimal ("0", "12", no
// sign or leading zero), when the match has that group.
std::optional<std::size_t> groupNumber(const std::string& text, const MatchGroups* match) {
    if (!match || text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
    std::size_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number >= match->size()) return std::nullopt;
    return number;
}

// Whether a target in [first, last) reads the output of that name.
bool readLater(AnyMap::const_iterator first, AnyMap::const_iterator last, const std::string& output) {
    for (; first != last; ++first)
        if (const auto* text = std::any_cast<std::string>(&first->second); text && *text == output) return true;
    return false;
}

ResolvedValue textValue(std::string text) { return ResolvedValue{std::move(text), false}; }

// A functor that raised fails only its rule, like any failed rule; its error
// is logged so that it does not go unseen.
void reportFunctorError(const KovraSegment& segment, const std::string& message) {
    if (message.find("Error executing read functor ") == std::string::npos &&
        message.find("Error executing write functor ") == std::string::npos)
        return;
    if (auto& logger = walkLogger(); logger.should_log(spdlog::level::warn))
        logger.warn("Parse rule of '{}' failed: {}", segment.name, maskPassword(message));
}

std::uint64_t& evaluationCount() {
    thread_local std::uint64_t count = 0;
    return count;
}

// What the rules of a segment evaluation leave behind on this thread for the
// next one: functor contexts, whose texts keep their storage, and the map
// nodes of the entries added to lent contexts, whose key and text keep theirs.
struct SpareParts {
    std::vector<std::unique_ptr<FunctorContext>> contexts;
    std::vector<AnyMap::node_type> nodes;
};

SpareParts& spareParts() {
    thread_local SpareParts parts;
    return parts;
}

// The functor context the rules of one segment share: the caller's context
// plus "value" (the component) and "group[N]" for each group of the match,
// which replace same-named top-level entries. Built on first use. A lent
// context is moved in rather than copied; on destruction the added entries
// are taken out, the replaced ones put back and the map returned to its owner.
class RuleContext {
public:
    RuleContext(const AnyMap& context, AnyMap* lendable) : context_(context), lendable_(lendable) {}
    RuleContext(const RuleContext&) = delete;
    RuleContext& operator=(const RuleContext&) = delete;

    ~RuleContext() {
        if (!functor_context_) return;
        AnyMap& map = functor_context_->context;
        if (lent_) {
            SpareParts& spare = spare_();
            for (std::size_t i = 0; i < entries_; ++i) {
                auto entry = i < kKnown ? known_[i] : map.find(entryKey(i));
                if (entry == map.end()) continue;  // its insertion failed
                if (auto old = replaced_.find(i); old != replaced_.end()) {
                    entry->second = std::move(old->second);
                } else if (spare.nodes.size() < kMaxSpareNodes) {
                    spare.nodes.push_back(map.extract(entry));
                } else {
                    map.erase(entry);
                }
            }
            *lendable_ = std::move(map);
        }
        map.clear();
        functor_context_->parent.clear();
        functor_context_->segment.clear();
        spare_().contexts.push_back(std::move(functor_context_));
    }

    // The caller's context as the rules read it: once built, the functor
    // context holds it (a lent one is there alone).
    const AnyMap& callerContext() const { return functor_context_ ? functor_context_->context : context_; }

    const FunctorContext& get(const std::string& component, const MatchGroups* match,
                              const LevelPath& current_path, const std::string& segment) {
        if (functor_context_) return *functor_context_;
        SpareParts& spare = spare_();
        if (spare.contexts.empty()) {
            functor_context_ = std::make_unique<FunctorContext>();
        } else {
            functor_context_ = std::move(spare.contexts.back());
            spare.contexts.pop_back();
        }
        if (lendable_) {
            functor_context_->context = std::move(*lendable_);
            lent_ = true;
        } else {
            functor_context_->context = context_;
        }
        set(component.data(), component.data() + component.size());
        if (match)
            for (const auto& group : *match) set(group.first, group.second, group.matched);
        functor_context_->parent = current_path.text();
        functor_context_->segment = segment;
        return *functor_context_;
    }

private:
    static constexpr std::size_t kMaxSpareNodes = 64;
    static constexpr std::size_t kKnownKeys = 10;
    using Iterator = const char*;

    // "value" for the first entry, then "group[N]"; the keys of the first
    // groups are made once, and never destroyed, for threads still in calls
    // while the program exits.
    const std::string& entryKey(std::size_t index) {
        static const std::array<std::string, kKnownKeys>& kKeys = *[] {
            auto* keys = new std::array<std::string, kKnownKeys>;
            (*keys)[0] = "value";
            for (std::size_t n = 1; n < kKnownKeys; ++n) (*keys)[n] = "group[" + std::to_string(n - 1) + "]";
            return keys;
        }();
        if (index < kKnownKeys) return kKeys[index];
        key_ = "group[";
        key_ += std::to_string(index - 1);
        key_ += ']';
        return key_;
    }

    // Sets the next entry to the text [first, last) (empty when not matched).
    void set(Iterator first, Iterator last, bool matched = true) {
        const std::string& key = entryKey(entries_);
        AnyMap& map = functor_context_->context;
        if (!lent_) {
            map[key] = matched ? std::string(first, last) : std::string();
            ++entries_;
            return;
        }
        // Counted before the map changes, so that a failure half-way is
        // undone too; the first entries' places are kept for the undoing.
        const std::size_t index = entries_++;
        if (index < kKnown) known_[index] = map.end();
        auto entry = map.lower_bound(key);
        if (entry != map.end() && entry->first == key) {
            replaced_.emplace(index, std::move(entry->second));
            if (index < kKnown) known_[index] = entry;
            entry->second = matched ? std::string(first, last) : std::string();
            return;
        }
        SpareParts& spare = spare_();
        if (spare.nodes.empty()) {
            entry = map.emplace_hint(entry, key, matched ? std::string(first, last) : std::string());
        } else {
            AnyMap::node_type node = std::move(spare.nodes.back());
            spare.nodes.pop_back();
            node.key() = key;
            if (auto* text = std::any_cast<std::string>(&node.mapped())) {
                if (matched)
                    text->assign(first, last);
                else
                    text->clear();
            } else {
                node.mapped() = matched ? std::string(first, last) : std::string();
            }
            entry = map.insert(entry, std::move(node));
        }
        if (index < kKnown) known_[index] = entry;
    }

    SpareParts& spare_() {
        if (!spare_parts_) spare_parts_ = &spareParts();
        return *spare_parts_;
    }

    const AnyMap& context_;
    AnyMap* const lendable_;
    SpareParts* spare_parts_ = nullptr;
    bool lent_ = false;
    std::unique_ptr<FunctorContext> functor_context_;
    std::size_t entries_ = 0;                   // entries set so far
    std::map<std::size_t, std::any> replaced_;  // entry index to the value it replaced
    std::string key_;
    // Where the first entries are in the lent map (its end for one not placed).
    static constexpr std::size_t kKnown = 8;
    std::array<AnyMap::iterator, kKnown> known_;
};

// Where the outputs of the rule that succeeds go: a ParseResult for the
// callers of evaluateParseExpressions, or a segment's assignments for the
// segment matcher, which would only write the result's outputs into them.
// Outputs arrive in output-name order, as a result's map holds them.
class ResultOutput {
public:
    void add(const std::string& name, ResolvedValue&& value, const CompiledKey* = nullptr) {
        result_.success = true;
        result_.outputs[name] = std::move(value);
    }
    void addAll(ParseResult&& result) { result_ = std::move(result); }
    void succeed() { result_.success = true; }
    std::size_t count() const { return result_.outputs.size(); }
    void discard() { result_ = ParseResult(); }
    ParseResult take(bool succeeded) {
        if (!succeeded) result_.message = kNoRuleMatched;
        return std::move(result_);
    }

private:
    ParseResult result_;
};

class AssignmentOutput {
public:
    explicit AssignmentOutput(Assignments& sink) : sink_(sink) {}
    // An empty key path names no entry; such outputs are skipped. `parts`
    // is the name split, when known.
    void add(const std::string& name, ResolvedValue&& value, const CompiledKey* parts = nullptr) {
        ++count_;
        if (!name.empty()) sink_.add(name, std::move(value.value), parts);
    }
    void addAll(ParseResult&& result) { sink_.addOutputs(std::move(result)); }
    void succeed() {}
    std::size_t count() const { return count_; }
    void discard() {}  // only called while nothing was added

private:
    Assignments& sink_;
    std::size_t count_ = 0;
};

// Only the targets' outputs are kept (successfully, even when none resolves).
// A text source names an output of the rule (`output(name, copy)` gives it,
// a copy while a later target reads it too, or nothing), else "value" (the
// component) or a group number, as the rule's outputs would hold them once
// completed; they are read here without being added first.
template <class Output, class OutputOf>
void assignTargets(const AnyMap& targets, const std::vector<CompiledKey>& keys, const std::string& component,
                   const MatchGroups* match, Output& out, OutputOf&& output) {
    out.succeed();
    const CompiledKey* key = keys.data();
    for (auto target = targets.begin(); target != targets.end(); ++target, ++key) {
        const auto& [name, source] = *target;
        if (const auto* text = std::any_cast<std::string>(&source)) {
            // The last target that reads an output takes it whole.
            if (auto value = output(*text, readLater(std::next(target), targets.end(), *text))) {
                out.add(name, std::move(*value), key);
            } else if (*text == "value") {
                out.add(name, textValue(component), key);
            } else if (auto group = groupNumber(*text, match)) {
                out.add(name, textValue((*match)[*group].str()), key);
            }
            continue;
        }
        if (auto group = sourceGroup(source))
            if (auto text = groupText(match, *group)) out.add(name, textValue(*text), key);
    }
}

// The outputs of a targets-only rule: "value" gives the component and a group
// number its text; there are no expression outputs in this form. True when
// one resolved.
template <class Output>
bool assignTargetsOnly(const ParsePlan& rule, const std::string& component, const MatchGroups* match,
                       Output& out) {
    const CompiledKey* key = rule.target_keys.data();
    for (auto target = rule.targets->begin(); target != rule.targets->end(); ++target, ++key) {
        const auto& [name, source] = *target;
        if (const auto* text = std::any_cast<std::string>(&source)) {
            if (*text == "value") out.add(name, textValue(component), key);
            continue;
        }
        if (auto group = sourceGroup(source))
            if (auto text = groupText(match, *group)) out.add(name, textValue(*text), key);
    }
    if (out.count() > 0) return true;
    out.discard();
    return false;
}

// The outputs of a rule whose expressions succeeded with `result`: its
// targets' values, or without targets the result itself with "value" and
// the groups added.
template <class Output>
void finishRule(const ParsePlan& rule, ParseResult&& result, const std::string& component, const MatchGroups* match,
                Output& out) {
    if (!rule.targets) {
        if (!result.outputs.count("value")) result.outputs["value"] = textValue(component);
        if (match)
            for (std::size_t n = 0; n < match->size(); ++n)
                result.outputs.emplace(std::to_string(n), textValue((*match)[n].str()));
        out.addAll(std::move(result));
        return;
    }
    assignTargets(*rule.targets, rule.target_keys, component, match, out,
                  [&](const std::string& output, bool copy) -> std::optional<ResolvedValue> {
                      const auto found = result.outputs.find(output);
                      if (found == result.outputs.end()) return std::nullopt;
                      return copy ? ResolvedValue(found->second) : std::move(found->second);
                  });
}

// The rules of a segment in order, each by its plan; the first that succeeds
// gives its outputs to `out`. True when one did.
template <class Output>
bool runParseRules(GenericResolver::Impl& impl, const CompiledSegment& compiled, const std::string& component,
                   const LevelPath& current_path, const AnyMap& context, AnyMap* lendable,
                   const SchemaFields& schema, const MatchGroups* match, Output& out) {
    const SegmentCore& core = schema.core(compiled);
    const KovraSegment& segment = core.def;
    const bool traced = evaluatorShowsDebug();

    // The same for every rule, so built once and only when a rule needs it.
    RuleContext functor_context(context, lendable);

    for (const ParsePlan& rule : core.parse) {
        switch (traced ? rule.traced() : rule.kind) {
        case ParsePlan::Kind::Skip:
            continue;
        case ParsePlan::Kind::Targets:
            if (assignTargetsOnly(rule, component, match, out)) return true;
            continue;
        case ParsePlan::Kind::Direct:
            // A rule with targets gives them its outputs as it makes them.
            if (rule.targets) {
                DirectValues values;
                if (rule.direct.runInto(component, match, functor_context.callerContext(), values)) {
                    assignTargets(*rule.targets, rule.target_keys, component, match, out,
                                  [&](const std::string& output, bool copy) -> std::optional<ResolvedValue> {
                                      DirectValues::Item* value = values.find(output);
                                      if (!value) return std::nullopt;
                                      return ResolvedValue{copy ? value->value : std::move(value->value),
                                                           value->ambiguous};
                                  });
                    return true;
                }
            } else if (auto direct = rule.direct.run(component, match, functor_context.callerContext())) {
                finishRule(rule, std::move(*direct), component, match, out);
                return true;
            }
            // Where the direct calls might answer otherwise, the graph runs.
            [[fallthrough]];
        case ParsePlan::Kind::Graph: {
            const KovraExpressionGraph& graph = rule.graph.get();
            // The evaluator may run any functor.
            ++evaluationCount();
            ParseResult result = core::ExpressionEvaluator(*impl.registry)
                                     .evaluateGraph(graph,
                                                    functor_context.get(component, match, current_path, segment.name),
                                                    schema.configuration());
            if (!result.success) {
                reportFunctorError(segment, result.message);
                continue;
            }
            finishRule(rule, std::move(result), component, match, out);
            return true;
        }
        }
    }
    return false;
}

}  // namespace

std::uint64_t detail::ruleEvaluations() { return evaluationCount(); }
const std::uint64_t& detail::ruleEvaluationCount() { return evaluationCount(); }

ParseResult GenericResolver::Impl::evaluateParseExpressions(
    const KovraSegment& segment, const std::string& component, const std::string& current_path,
    const AnyMap& context, const std::shared_ptr<KovraSchema>& schema, const std::smatch* match) {
    MatchGroups groups;
    if (match) groups.assignCopy(*match);
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledSegment& compiled = loose.segment(segment);
    return detail::evaluateParseRules(*this, compiled, component, LevelPath(current_path), context, nullptr,
                                      SchemaFields::of(schema), match ? &groups : nullptr);
}

ParseResult detail::evaluateParseRules(GenericResolver::Impl& impl, const CompiledSegment& segment,
                                       const std::string& component, const LevelPath& current_path,
                                       const AnyMap& context, AnyMap* lendable, const SchemaFields& schema,
                                       const MatchGroups* match) {
    ResultOutput out;
    const bool succeeded =
        runParseRules(impl, segment, component, current_path, context, lendable, schema, match, out);
    return out.take(succeeded);
}

bool detail::evaluateParseRulesInto(GenericResolver::Impl& impl, const CompiledSegment& segment,
                                    const std::string& component, const LevelPath& current_path,
                                    AnyMap& context, const SchemaFields& schema, const MatchGroups* match,
                                    Assignments& sink) {
    AssignmentOutput out(sink);
    return runParseRules(impl, segment, component, current_path, context, &context, schema, match, out);
}

}  // namespace kovra::resolvers
