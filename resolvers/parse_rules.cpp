#include <kovra/resolvers/generic_resolver_impl.h>

#include <kovra/expressions/expression_evaluator.h>

#include "resolver_steps.h"
#include "rule_maps.h"

namespace kovra::resolvers {
namespace {

const char* const kNoRuleMatched = "No parse expressions matched";

// The group a target source names: a number, or a map whose "group" is one.
std::optional<int> sourceGroup(const std::any& source) {
    if (const auto* number = std::any_cast<int>(&source)) return *number;
    if (const auto* spec = std::any_cast<AnyMap>(&source)) {
        if (auto entry = spec->find("group"); entry != spec->end())
            if (const auto* number = std::any_cast<int>(&entry->second)) return *number;
    }
    return std::nullopt;
}

// The text of group n, or nothing without a match or past its last group; a
// negative group names the empty text.
std::optional<std::string> groupText(const std::smatch* match, int n) {
    if (!match || (n >= 0 && static_cast<std::size_t>(n) >= match->size())) return std::nullopt;
    if (n < 0) return std::string();
    return (*match)[static_cast<std::size_t>(n)].str();
}

// The group a text names as its number written in decimal ("0", "12", no
// sign or leading zero), when the match has that group.
std::optional<std::size_t> groupNumber(const std::string& text, const std::smatch* match) {
    if (!match || text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
    std::size_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number >= match->size()) return std::nullopt;
    return number;
}

ResolvedValue textValue(std::string text) { return ResolvedValue{std::move(text), false}; }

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
        if (!lent_) return;
        AnyMap& map = functor_context_->context;
        for (auto& [entry, value] : replaced_) entry->second = std::move(value);
        for (const auto entry : added_) map.erase(entry);
        *lendable_ = std::move(map);
    }

    const FunctorContext& get(const std::string& component, const std::smatch* match,
                              const std::string& current_path, const std::string& segment) {
        if (functor_context_) return *functor_context_;
        functor_context_.emplace();
        if (lendable_) {
            functor_context_->context = std::move(*lendable_);
            lent_ = true;
        } else {
            functor_context_->context = context_;
        }
        set("value", component);
        if (match)
            for (std::size_t n = 0; n < match->size(); ++n)
                set("group[" + std::to_string(n) + "]", (*match)[n].str());
        functor_context_->parent = current_path;
        functor_context_->segment = segment;
        return *functor_context_;
    }

private:
    void set(std::string key, std::string value) {
        AnyMap& map = functor_context_->context;
        if (!lent_) {
            map[key] = std::move(value);
            return;
        }
        auto [entry, inserted] = map.try_emplace(std::move(key));
        if (inserted)
            added_.push_back(entry);
        else
            replaced_.emplace_back(entry, std::move(entry->second));
        entry->second = std::move(value);
    }

    const AnyMap& context_;
    AnyMap* const lendable_;
    bool lent_ = false;
    std::optional<FunctorContext> functor_context_;
    std::vector<AnyMap::iterator> added_;
    std::vector<std::pair<AnyMap::iterator, std::any>> replaced_;
};

}  // namespace

ParseResult GenericResolver::Impl::evaluateParseExpressions(
    const KovraSegment& segment, const std::string& component, const std::string& current_path,
    const AnyMap& context, const std::shared_ptr<KovraSchema>& schema, const std::smatch* match) {
    return detail::evaluateParseRules(*this, segment, component, current_path, context, nullptr, schema,
                                      match);
}

ParseResult detail::evaluateParseRules(GenericResolver::Impl& impl, const KovraSegment& segment,
                                       const std::string& component, const std::string& current_path,
                                       const AnyMap& context, AnyMap* lendable,
                                       const std::shared_ptr<KovraSchema>& schema,
                                       const std::smatch* match) {
    static const std::map<std::string, std::string> kNoAliases;
    static const KovraConfig kNoConfig;
    const auto& aliases = schema ? schema->info.functor_aliases : kNoAliases;
    const auto& config = schema ? schema->config : kNoConfig;

    // The same for every rule, so built once and only when a rule needs it.
    RuleContext functor_context(context, lendable);

    for (const auto& rule : segment.parse) {
        const AnyMap* targets = ruleTargets(rule);
        const auto expressions_entry = rule.find("expressions");

        if (expressions_entry == rule.end()) {
            if (!targets) continue;
            ParseResult direct;
            direct.success = true;
            for (const auto& [name, source] : *targets) {
                if (const auto* text = std::any_cast<std::string>(&source)) {
                    if (*text == "value") direct.outputs[name] = textValue(component);
                    continue;  // no expression outputs exist in this form
                }
                if (auto group = sourceGroup(source))
                    if (auto text = groupText(match, *group)) direct.outputs[name] = textValue(*text);
            }
            if (!direct.outputs.empty()) return direct;
            continue;
        }

        const auto* expressions = std::any_cast<std::vector<std::string>>(&expressions_entry->second);
        if (!expressions || expressions->empty()) continue;

        const KovraExpressionGraph& graph = impl.cachedGraph(*expressions, aliases);
        core::ExpressionEvaluator evaluator(*impl.registry);
        ParseResult result = evaluator.evaluateGraph(
            graph, functor_context.get(component, match, current_path, segment.name), config);
        if (!result.success) continue;

        if (!targets) {
            if (!result.outputs.count("value")) result.outputs["value"] = textValue(component);
            if (match)
                for (std::size_t n = 0; n < match->size(); ++n)
                    result.outputs.emplace(std::to_string(n), textValue((*match)[n].str()));
            return result;
        }

        // Only the targets' outputs are kept. A text source names an output
        // of the rule, else "value" (the component) or a group number, as the
        // rule's outputs would hold them once completed; they are read here
        // without being added first.
        ParseResult mapped;
        mapped.success = true;
        for (const auto& [name, source] : *targets) {
            if (const auto* text = std::any_cast<std::string>(&source)) {
                if (auto output = result.outputs.find(*text); output != result.outputs.end())
                    mapped.outputs[name] = output->second;
                else if (*text == "value")
                    mapped.outputs[name] = textValue(component);
                else if (auto group = groupNumber(*text, match))
                    mapped.outputs[name] = textValue((*match)[*group].str());
                continue;
            }
            if (auto group = sourceGroup(source))
                if (auto text = groupText(match, *group)) mapped.outputs[name] = textValue(*text);
        }
        return mapped;
    }
    ParseResult no_match;
    no_match.message = kNoRuleMatched;
    return no_match;
}

}  // namespace kovra::resolvers
