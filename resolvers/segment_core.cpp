#include "segment_core.h"

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "compiled_graphs.h"
#include "rule_maps.h"
#include "target_conversion.h"

namespace kovra::resolvers {
namespace {

std::atomic<std::uint64_t> segment_compiles{0};

// A text that the expression parser reads as one template without calls.
std::optional<CompiledTemplate> compileTemplate(const std::vector<std::string>& expressions) {
    if (expressions.size() != 1) return std::nullopt;
    const std::string& text = expressions.front();
    if (text.empty() || text.find('$') != std::string::npos || text.find("->") != std::string::npos)
        return std::nullopt;
    return compileReferences(text);
}

// The inputs of an expression that calls a functor, compiled.
std::optional<std::vector<std::optional<CompiledTemplate>>> compileCallInputs(const KovraExpression& expression) {
    std::vector<std::optional<CompiledTemplate>> inputs;
    inputs.reserve(expression.inputs.size());
    for (const auto& input : expression.inputs) {
        if (!input.is_dynamic) {
            inputs.emplace_back();
            continue;
        }
        const auto* text = std::get_if<std::string>(&input.value);
        if (!text) return std::nullopt;
        inputs.emplace_back(compileReferences(*text));
    }
    return inputs;
}

// The rule's "expressions" when they are a non-empty list of texts.
const std::vector<std::string>* expressionList(const AnyMap& rule) {
    const auto entry = ruleExpressions(rule);
    if (entry == rule.end()) return nullptr;
    const auto* list = std::any_cast<std::vector<std::string>>(&entry->second);
    return list && !list->empty() ? list : nullptr;
}

CompiledParseRule compileParseRule(const AnyMap& rule, const std::map<std::string, std::string>& aliases,
                                   const Graphs& graphs) {
    CompiledParseRule compiled;
    compiled.targets = ruleTargets(rule);
    if (compiled.targets)
        for (const auto& entry : *compiled.targets) compiled.target_keys.push_back(compileKey(entry.first));
    compiled.has_expressions = ruleExpressions(rule) != rule.end();
    compiled.expressions = expressionList(rule);
    if (compiled.expressions) {
        compiled.graph = graphs.get(*compiled.expressions, aliases);
        if (compiled.graph.graph) compiled.direct = directParseCall(*compiled.graph.graph, *graphs.registry);
    }
    return compiled;
}

// The rule as formatting reads it: "expressions" a non-empty list of texts,
// "when" a map whose "keys" (a list of texts) must all be present, or with
// "exists" false all absent; a value of another shape counts as none.
CompiledFormatRule compileFormatRule(const AnyMap& rule, const std::map<std::string, std::string>& aliases,
                                     const Graphs& graphs) {
    CompiledFormatRule compiled;
    if (const auto when_entry = rule.find("when"); when_entry != rule.end())
        if (const auto* when = std::any_cast<AnyMap>(&when_entry->second))
            if (const auto keys_entry = when->find("keys"); keys_entry != when->end())
                if (const auto* keys = std::any_cast<std::vector<std::string>>(&keys_entry->second)) {
                    compiled.conditional = true;
                    for (const auto& key : *keys) compiled.condition_keys.push_back(compileKey(key));
                    if (const auto exists_entry = when->find("exists"); exists_entry != when->end())
                        if (const auto* flag = std::any_cast<bool>(&exists_entry->second))
                            compiled.condition_exists = *flag;
                }
    compiled.expressions = expressionList(rule);
    if (compiled.expressions) {
        compiled.graph = graphs.get(*compiled.expressions, aliases);
        // The template stands for the graph only when the parser read the
        // text as one template without calls.
        const KovraExpressionGraph* graph = compiled.graph.graph.get();
        if (graph && graph->expressions.size() == 1) {
            if (isPureTemplate(graph->expressions.front())) {
                compiled.plain = compileTemplate(*compiled.expressions);
            } else {
                compiled.direct = builtinCaseFunctor(graph->expressions.front(), *graphs.registry);
                compiled.call_inputs = compileCallInputs(graph->expressions.front());
            }
        }
    }
    return compiled;
}

// A target gives the text of a group it names by number, else the whole
// component when its variable is "value"; a target without a name gives
// nothing.
TargetSource targetSource(const std::string& name, const Target& target) {
    TargetSource source;
    source.keeps_text = keepsTargetText(target.type);
    if (name.empty()) return source;
    if (target.group) {
        if (const int* group = std::get_if<int>(&*target.group)) {
            source.kind = TargetSource::Group;
            source.group = *group;
        }
    } else if (target.variable && *target.variable == "value") {
        source.kind = TargetSource::Component;
    }
    return source;
}

// Whether the keys are all plain and none is another's first parts.
bool keysApart(const std::vector<std::pair<const std::string*, const CompiledKey*>>& keys) {
    for (const auto& [path, compiled] : keys) {
        if (!compiled->plain) return false;
        for (const auto& other : keys) {
            const std::string& text = *other.first;
            if (text.size() > path->size() && text[path->size()] == '.' && text.compare(0, path->size(), *path) == 0)
                return false;
        }
    }
    return true;
}

bool onlyPlainRules(const SegmentCore& core) {
    std::size_t references = 0;
    for (const auto& rule : core.format) {
        if (!rule.expressions) continue;
        if (!rule.plain) return false;
        references += rule.plain->pieces.size();
    }
    return references <= kLookedUpOnce;
}

}  // namespace

CompiledGraph Graphs::get(const std::vector<std::string>& expressions,
                          const std::map<std::string, std::string>& aliases) const {
    if (source) return source(owner, expressions, aliases);
    CompiledGraph compiled;
    try {
        compiled.graph = sharedGraph(*registry, functor_version, expressions, aliases);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        compiled.error = std::current_exception();
    }
    return compiled;
}

std::shared_ptr<const SegmentCore> compileCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs) {
    segment_compiles.fetch_add(1, std::memory_order_relaxed);
    // Allocated apart from its count: the table of shared cores keeps weak
    // references, which would otherwise keep a freed core's memory until
    // the table is swept.
    std::shared_ptr<SegmentCore> made(new SegmentCore());
    SegmentCore& core = *made;
    core.def = std::move(def);
    const KovraSegment& segment = core.def;
    core.case_insensitive = mode.case_insensitive;
    core.aliases = mode.aliases;
    core.registry = mode.registry;
    core.functor_version = mode.functor_version;
    if (segment.pattern) core.pattern = sharedPattern(*segment.pattern, mode.case_insensitive);
    core.target_keys.reserve(segment.targets.size());
    core.target_sources.reserve(segment.targets.size());
    for (const auto& [name, target] : segment.targets) {
        core.target_keys.push_back(compileKey(name));
        core.target_sources.push_back(targetSource(name, target));
    }
    core.parse.reserve(segment.parse.size());
    for (const auto& rule : segment.parse) core.parse.push_back(compileParseRule(rule, core.aliases, graphs));
    std::vector<std::pair<const std::string*, const CompiledKey*>> keys;
    auto key = core.target_keys.begin();
    for (const auto& entry : segment.targets) keys.emplace_back(&entry.first, &*key++);
    for (const CompiledParseRule& rule : core.parse) {
        if (!rule.targets) continue;
        auto rule_key = rule.target_keys.begin();
        for (const auto& entry : *rule.targets) keys.emplace_back(&entry.first, &*rule_key++);
    }
    core.keys_apart = keysApart(keys);
    core.format.reserve(segment.format.size());
    for (const auto& rule : segment.format) core.format.push_back(compileFormatRule(rule, core.aliases, graphs));
    core.plain_format = onlyPlainRules(core);
    return made;
}

std::uint64_t segmentCoresCompiled() { return segment_compiles.load(std::memory_order_relaxed); }

}  // namespace kovra::resolvers
