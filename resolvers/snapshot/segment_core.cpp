/*
 * Compiles one segment's frozen fields into a SegmentCore: its pattern, its target keys and their
 * sources, a plan for each parse and format rule, and flags that let writes take shortcuts.
 * compileCore copies the mode into the core so that CoreMode::fits can later match it. Each
 * compile bumps a process-wide counter that segmentCoresCompiled reads.
 */
#include "segment_core.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "../common/target_conversion.h"

namespace kovra::resolvers {
namespace {

// Only a tally, so relaxed operations are enough: nothing else is ordered by it.
std::atomic<std::uint64_t> segment_compiles{0};

// A target gives the text of a group it names by number, else the whole
// component when its variable is "value"; a target without a name gives
// nothing.
TargetSource targetSource(const std::string& name, const Target& target) {
    TargetSource source;
    // Set before the name check, so an unnamed target still records whether its type converts.
    source.keeps_text = keepsTargetText(target.type);
    if (name.empty()) return source;
    if (target.group) {
        // A group held as some other alternative than int leaves the source at None. For example,
        // group 2 gives Group with group 2.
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
    // For example, "a" with "a.b" fails. "a" with "ab" passes, because the character after the
    // shared prefix must be '.'. A key never matches itself, since the other text must be longer.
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

bool onlyTemplates(const SegmentCore& core) {
    std::size_t references = 0;
    for (const FormatPlan& rule : core.format) {
        // Rules without texts are ignored, so a segment with no usable format rule counts as
        // templates only.
        if (rule.kind == FormatPlan::Kind::Skip) continue;
        if (rule.kind != FormatPlan::Kind::Template) return false;
        references += rule.text.pieces.size();
    }
    // For example, three template rules of 6 pieces each make 18 references, over 16, so the
    // answer is false.
    return references <= kLookedUpOnce;
}

bool loneReference(const CompiledTemplate& text) {
    // This matches a text such as "{shot.name}": one piece, no literal before it and nothing after
    // it.
    return text.pieces.size() == 1 && text.pieces.front().literal.empty() && text.tail.empty();
}

}  // namespace

std::shared_ptr<const SegmentCore> compileCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs) {
    segment_compiles.fetch_add(1, std::memory_order_relaxed);
    // Allocated apart from its count: the table of shared cores keeps weak
    // references, which would otherwise keep a freed core's memory until
    // the table is swept.
    std::shared_ptr<SegmentCore> made(new SegmentCore());
    SegmentCore& core = *made;
    core.def = std::move(def);
    // `def` has been moved from, so everything below reads the core's own copy.
    const KovraSegment& segment = core.def;
    core.case_insensitive = mode.case_insensitive;
    // The rule plans below compile with the core's aliases, which are the ones fits() compares
    // later.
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
    for (const auto& rule : segment.parse) core.parse.push_back(parsePlan(rule, core.aliases, graphs));
    // These pointers reach into core.def and core.target_keys. Both are filled and are not resized
    // after this point.
    std::vector<std::pair<const std::string*, const CompiledKey*>> keys;
    auto key = core.target_keys.begin();
    // def.targets is walked in the same order that target_keys was built, so each name is paired
    // with its own key.
    for (const auto& entry : segment.targets) keys.emplace_back(&entry.first, &*key++);
    for (const ParsePlan& rule : core.parse) {
        if (!rule.targets) continue;
        auto rule_key = rule.target_keys.begin();
        // Each rule's target_keys was built in its targets map's order, so the two iterators move
        // in step.
        for (const auto& entry : *rule.targets) keys.emplace_back(&entry.first, &*rule_key++);
    }
    core.keys_apart = keysApart(keys);
    core.format.reserve(segment.format.size());
    for (const auto& rule : segment.format) core.format.push_back(formatPlan(rule, core.aliases, graphs));
    // This must follow the format plans, which it reads.
    core.templates_only = onlyTemplates(core);
    core.lone_reference = core.templates_only && core.format.size() == 1 &&
                          core.format.front().kind == FormatPlan::Kind::Template &&
                          !core.format.front().condition.conditional && loneReference(core.format.front().text);
    return made;
}

std::uint64_t segmentCoresCompiled() { return segment_compiles.load(std::memory_order_relaxed); }

}  // namespace kovra::resolvers
