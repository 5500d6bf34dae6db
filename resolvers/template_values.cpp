// Template values: the named templates of schemas rendered from a context,
// read back from one rendered text, and listed.

#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>

#include <json/value.h>

#include <kovra/regex/bounded_regex.h>
#include <kovra/core/schema_edits.h>
#include <kovra/expressions/expression_evaluator.h>
#include <kovra/loader/segment_document.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "../loader/schema_value_error.h"
#include "../regex/search_budget.h"
#include "snapshot/compiled_graphs.h"
#include "snapshot/snapshot.h"
#include "calls/call_pins.h"
#include "snapshot/tree_compiler.h"
#include "common/format_references.h"
#include "writing/functor_templates.h"
#include "common/match_groups.h"
#include "common/resolver_loggers.h"
#include "common/resolver_steps.h"

namespace kovra::resolvers {
namespace {

using Flattened = std::map<std::string, std::string>;

// A stored template entry as a document again, for the segment builder.
Json::Value anyToJsonValue(const std::any* value) {
    // A missing or empty entry gives a null document. Each cast matches only its exact stored
    // type: an int is converted but other integer types are not. Strings, bools and doubles become
    // scalars in the same way.
    if (!value || !value->has_value()) return Json::Value();
    if (const auto* document = std::any_cast<Json::Value>(value)) return *document;
    if (const auto* text = std::any_cast<std::string>(value)) return Json::Value(*text);
    if (const auto* number = std::any_cast<int>(value)) return Json::Value(*number);
    if (const auto* flag = std::any_cast<bool>(value)) return Json::Value(*flag);
    if (const auto* real = std::any_cast<double>(value)) return Json::Value(*real);
    // A list of strings becomes an array of strings, kept in order.
    if (const auto* texts = std::any_cast<std::vector<std::string>>(value)) {
        Json::Value array(Json::arrayValue);
        for (const auto& text : *texts) array.append(Json::Value(text));
        return array;
    }
    // A nested map becomes an object, with each entry converted by this same function. Entries of
    // any other type end up null.
    if (const auto* map = std::any_cast<AnyMap>(value)) {
        Json::Value object(Json::objectValue);
        for (const auto& [key, entry] : *map) object[key] = anyToJsonValue(&entry);
        return object;
    }
    // Any stored type not matched above gives a null document.
    return Json::Value();
}

// The flattened context, and every undotted key again under "context." and
// "entity." where those are not taken.
Flattened widenedContext(GenericResolver::Impl& impl, const AnyMap& context) {
    // The context is flattened with an empty prefix, so its top-level keys stand undotted.
    Flattened flat;
    impl.flattenContext(context, "", flat);
    // Aliases are gathered aside and inserted after the loop, so the loop sees only the flattened
    // keys. Since emplace never overwrites, a context that already holds "context.x" keeps its own
    // value.
    std::vector<std::pair<std::string, std::string>> aliases;
    // For example, "name" = "a" also adds "context.name" and "entity.name" as "a". A dotted key
    // such as "user.id" gets no alias.
    for (const auto& [key, text] : flat) {
        if (key.find('.') != std::string::npos) continue;
        aliases.emplace_back("context." + key, text);
        aliases.emplace_back("entity." + key, text);
    }
    for (auto& [key, text] : aliases) flat.emplace(std::move(key), std::move(text));
    return flat;
}

// Whether a "when" condition holds: with "key" and "exists", or failing
// that, with "keys" and "exists". Nothing when the condition has neither form.
std::optional<bool> conditionHolds(const Json::Value& when, const Flattened& flat) {
    // A condition that is not an object has neither form.
    if (!when.isObject()) return std::nullopt;
    // When both forms are present, "key" wins. Example: key "x" with exists false holds only when
    // "x" is absent from the flattened context.
    if (when.isMember("key") && when.isMember("exists"))
        return (flat.count(when["key"].asString()) > 0) == when["exists"].asBool();
    // Every listed key must match "exists". An empty "keys" array therefore holds.
    if (when.isMember("keys") && when.isMember("exists")) {
        const bool exists = when["exists"].asBool();
        for (const auto& key : when["keys"])
            if ((flat.count(key.asString()) > 0) != exists) return false;
        return true;
    }
    return std::nullopt;
}

// The expressions of a template's "format" entry whose conditions hold.
std::vector<std::string> templateExpressions(const std::any& format, const Flattened& flat) {
    // A plain string is one expression, with no conditions to check.
    if (const auto* text = std::any_cast<std::string>(&format)) return {*text};
    const auto* document = std::any_cast<Json::Value>(&format);
    if (!document) return {};
    if (document->isString()) return {document->asString()};
    std::vector<std::string> expressions;
    // Any format that is neither a string nor an array yields no expressions.
    if (!document->isArray()) return expressions;
    for (const auto& element : *document) {
        if (!element.isObject()) continue;
        // An element whose condition is false, or has neither form, is skipped. An element without
        // "when" is always kept. An element without "expression" adds nothing, and the kept
        // expressions stay in array order.
        if (element.isMember("when")) {
            const auto holds = conditionHolds(element["when"], flat);
            if (!holds || !*holds) continue;
        }
        if (element.isMember("expression")) expressions.push_back(element["expression"].asString());
    }
    return expressions;
}

// The text of a reference from the flattened context; the style plays no part.
std::optional<std::string> flatText(const Flattened& flat, const FormatReference& ref) {
    // Only the reference's key is looked up. A key missing from the context gives nothing.
    const auto found = flat.find(std::string(ref.key));
    if (found == flat.end()) return std::nullopt;
    return found->second;
}

// Fills the text around a functor call from the flattened context, as the
// rest of a template value's text is filled (the style plays no part), so that
// a "{key:style}" there is not left as it stands.
class FlatTemplateEvaluator : public core::ExpressionEvaluator {
public:
    // Only a reference to the flattened context is kept, so the context must outlive the
    // evaluator.
    FlatTemplateEvaluator(core::Registry& registry, const Flattened& flat)
        : core::ExpressionEvaluator(registry), flat_(flat) {}

    // The functor call inside the template goes to the base evaluator. The references around it
    // are filled from the flattened context.
    FormatResult evaluateFormatExpression(const KovraExpression& expression, const std::vector<InputValue>& inputs,
                                          const FunctorContext& context, const KovraConfig& config) override {
        return evaluateFilledTemplate(
            expression,
            [&](const KovraExpression& call) {
                return core::ExpressionEvaluator::evaluateFormatExpression(call, inputs, context, config);
            },
            [&](const FormatReference& ref) { return flatText(flat_, ref); });
    }

private:
    const Flattened& flat_;
};

}  // namespace

// Names are listed in the order first met across the candidates, each name once.
std::vector<std::string> GenericResolver::availableTemplates(
    const std::optional<std::vector<std::string>>& schema) {
    ResolverCall call(*impl);
    std::vector<std::string> names;
    // A candidate edited since the view ranked it sends the call back to the start.
    for (;;) {
        // The list is emptied on each pass, so a restart leaves no names from the raced pass.
        names.clear();
        bool raced = false;
        for (const std::size_t position : call.candidates(schema, std::nullopt)) {
            // Candidates that the call does not accept are passed over.
            if (!call.schema(position)) continue;
            const CompiledSchema* compiled = call.judgedSnapshot(position);
            // A null snapshot means the candidate changed after ranking. The whole listing is then
            // dropped and rebuilt.
            if (!compiled) {
                raced = true;
                break;
            }
            for (const auto& entry : *compiled->templates)
                if (std::find(names.begin(), names.end(), entry.first) == names.end())
                    names.push_back(entry.first);
        }
        if (!raced) return names;
        call.startOver();
    }
}

std::string GenericResolver::formatTemplateValue(
    const AnyMap& context, const std::string& template_name,
    const std::optional<std::vector<std::string>>& schema) {
    // The search budget lives for the whole call, restarts included.
    const core::SearchBudget patterns;
    ResolverCall call(*impl);
    // The flattened context depends only on the caller's context, so it is built once, outside the
    // retry loop.
    const Flattened flat = widenedContext(*impl, context);
    auto fromFlat = [&](const FormatReference& ref) { return flatText(flat, ref); };

    // A candidate edited since the view ranked it sends the call back to the start.
    for (;;) {
        bool raced = false;
        for (const std::size_t position : call.candidates(schema, std::nullopt)) {
            const KovraSchemaInfo& info = call.view().info(position);
            if (!call.schema(position) || impl->templateRefused(info, template_name)) continue;
            const CompiledSchema* compiled = call.judgedSnapshot(position);
            if (!compiled) {
                raced = true;
                break;
            }
            // A schema lacking the template, or whose template has no "format" entry, is passed.
            // The next candidate is tried.
            const auto found = compiled->templates->find(template_name);
            if (found == compiled->templates->end()) continue;
            const auto format = found->second.find("format");
            if (format == found->second.end()) continue;

            std::vector<std::string> expressions;
            // When the template cannot be read for this schema, the schema is passed.
            const bool read = impl->readTemplate(info, template_name, [&] {
                core::readingKey("templates", [&] {
                    core::readingKey(template_name, [&] {
                        core::readingKey("format", [&] { expressions = templateExpressions(format->second, flat); });
                    });
                });
            });
            if (!read) continue;
            // Expressions are tried in order. The first one that yields text is the answer.
            for (const auto& expression : expressions) {
                // An expression whose references cannot be substituted is passed for the next one.
                auto substituted = substituteFormatReferences(expression, fromFlat);
                if (!substituted) continue;
                // Whether a functor is called is read from the expression as the
                // schema wrote it: a '$' that a context value brings is text.
                if (substituted->empty() || expression.find('$') == std::string::npos) return *substituted;

                // The graph is built from the expression as written, not the substituted text,
                // with this schema's functor version and aliases.
                const auto shared = sharedGraph(*impl->registry, compiled->functor_version, {expression},
                                                compiled->info->functor_aliases);
                const KovraExpressionGraph& graph = *shared;
                if (graph.expressions.empty()) continue;
                FunctorContext functor_context;
                functor_context.context = context;
                // Flattened keys are added beside the caller's context. Emplace keeps any original
                // key of the same name.
                for (const auto& [key, text] : flat) functor_context.context.emplace(key, text);
                FlatTemplateEvaluator evaluator(*impl->registry, flat);
                // A failed evaluation, a missing "output", or an output that is not a string moves
                // on to the next expression.
                const ParseResult result = evaluator.evaluateGraph(graph, functor_context, *compiled->config);
                if (!result.success) continue;
                const auto output = result.outputs.find("output");
                if (output == result.outputs.end()) continue;
                if (const auto* text = std::any_cast<std::string>(&output->second.value)) return *text;
            }
        }
        // When no candidate yields text, the answer is an empty string.
        if (!raced) return std::string();
        call.startOver();
    }
}

AnyMap GenericResolver::parseTemplateValue(const std::string& value, const std::string& template_name,
                                           const std::optional<AnyMap>& context,
                                           const std::optional<std::vector<std::string>>& schema) {
    const core::SearchBudget patterns;
    ResolverCall call(*impl);
    // A candidate edited since the view ranked it sends the call back to the start.
    for (;;) {
        bool raced = false;
        for (const std::size_t position : call.candidates(schema, std::nullopt)) {
            const KovraSchemaInfo& info = call.view().info(position);
            if (!call.schema(position)) continue;
            const CompiledSchema* compiled = call.judgedSnapshot(position);
            if (!compiled) {
                raced = true;
                break;
            }
            // Candidates that lack the template, or refuse it, are passed.
            if (!compiled->templates->count(template_name) || impl->templateRefused(info, template_name)) continue;

            // The segment is built from a document naming only the template. It is resolved
            // against every template of this schema, converted back to documents.
            Json::Value document(Json::objectValue);
            document["template"] = template_name;
            TemplateTable table;
            for (const auto& [name, entries] : *compiled->templates) {
                auto& converted = table[name];
                for (const auto& [key, entry] : entries) converted[key] = anyToJsonValue(&entry);
            }
            std::shared_ptr<KovraSegment> segment;
            const bool read = impl->readTemplate(info, template_name, [&] {
                core::readingKey("templates", [&] {
                    core::readingKey(template_name,
                                     [&] { segment = core::parseSegmentFromJson(template_name, document, table); });
                });
            });
            // A segment that is not read, not built, or has no parse rules gives nothing here.
            if (!read || !segment || segment->parse.empty()) continue;

            MatchGroups match;
            const MatchGroups* kept = nullptr;
            // "(?i)" is no ECMAScript syntax: such a pattern does not compile, and
            // the schema is passed.
            if (segment->pattern && segment->pattern->compare(0, 4, "(?i)") == 0) continue;
            // Compiled as written and case-sensitive, with the registry's shared graphs.
            LooseSegments loose(*compiled->config, compiled->info->functor_aliases, *impl->registry, nullptr, nullptr);
            const CompiledSegment& template_segment = loose.partition(*segment);
            const SchemaFields loose_fields = SchemaFields::of(*compiled);
            // An absent or empty pattern runs the rules with no match groups, so the kept pointer
            // stays null.
            if (segment->pattern && !segment->pattern->empty()) {
                const CompiledPattern& pattern = *template_segment.core->pattern;
                // A pattern that has no compiled regex passes the schema.
                if (!pattern.regex) continue;
                std::vector<core::RegexSpan> spans;
                const core::RegexOutcome outcome = pattern.regex->match(value, &spans);
                // A plain no-match passes the schema silently. Any other outcome is logged first.
                if (outcome != core::RegexOutcome::Match) {
                    if (outcome != core::RegexOutcome::NoMatch)
                        walkLogger().warn("Pattern of template '{}' in schema '{}' gave up on a text of {} "
                                          "characters ({}): counted as no match",
                                          template_name, info.uid, value.size(),
                                          core::describeRegexOutcome(outcome));
                    continue;
                }
                // The match groups point into the value for the spans found.
                match.assign(value, spans.data(), spans.size());
                kept = &match;
            }

            // The rules run at an empty level path. The caller's context is used, or an empty map
            // when none is given.
            const ParseResult parsed =
                detail::evaluateParseRules(*impl, template_segment, value, LevelPath(std::string()),
                                           context ? *context : AnyMap(), nullptr, loose_fields, kept);
            if (!parsed.success) continue;
            AnyMap answer;
            // Each output is keyed by the part after its last dot, so "a.b.year" gives "year".
            // Outputs sharing that part keep the last one met.
            for (const auto& [name, output] : parsed.outputs) {
                const auto dot = name.rfind('.');
                answer[dot == std::string::npos ? name : name.substr(dot + 1)] = output.value;
            }
            // "value" is set last, so it overrides any output of that name.
            answer["value"] = value;
            return answer;
        }
        // When no candidate parses the value, the answer is an empty map.
        if (!raced) return AnyMap();
        call.startOver();
    }
}

}  // namespace kovra::resolvers
