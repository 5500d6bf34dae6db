#include "compiled_schema.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <unordered_set>

#include <kovra/core/schema_edits.h>

#include "format_references.h"
#include "rule_maps.h"
#include "tree_refusal.h"

namespace kovra::resolvers {
namespace {

CompiledKey compileKey(std::string_view key_path) {
    CompiledKey key;
    if (key_path.empty()) {
        key.empty = true;
        return key;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key_path.find('.', start);
        // A trailing '.' adds no empty last part.
        const bool last = dot == std::string_view::npos || dot + 1 == key_path.size();
        key.parts.emplace_back(
            key_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (last) return key;
        start = dot + 1;
    }
}

// A text that the expression parser reads as one template without calls.
std::optional<CompiledTemplate> compileTemplate(const std::vector<std::string>& expressions) {
    if (expressions.size() != 1) return std::nullopt;
    const std::string& text = expressions.front();
    if (text.empty() || text.find('$') != std::string::npos || text.find("->") != std::string::npos)
        return std::nullopt;
    CompiledTemplate compiled;
    std::size_t copied = 0;
    for (auto ref = findFormatReference(text); ref; ref = findFormatReference(text, ref->end)) {
        compiled.pieces.push_back({text.substr(copied, ref->begin - copied), compileKey(ref->key),
                                   std::string(ref->spec)});
        copied = ref->end;
    }
    compiled.tail = text.substr(copied);
    return compiled;
}

// The rule as formatting reads it: "expressions" a non-empty list of texts,
// "when" a map whose "keys" (a list of texts) must all be present, or with
// "exists" false all absent; a value of another shape counts as none.
CompiledFormatRule compileFormatRule(const AnyMap& rule) {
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
    if (const auto entry = ruleExpressions(rule); entry != rule.end())
        if (const auto* list = std::any_cast<std::vector<std::string>>(&entry->second))
            if (!list->empty()) {
                static std::atomic<std::uint64_t> next_identity{1};
                compiled.identity = next_identity.fetch_add(1, std::memory_order_relaxed);
                compiled.expressions = *list;
                compiled.plain = compileTemplate(*list);
            }
    return compiled;
}

std::vector<CompiledFormatRule> compileFormatRules(const KovraSegment& segment) {
    std::vector<CompiledFormatRule> rules;
    rules.reserve(segment.format.size());
    for (const auto& rule : segment.format) rules.push_back(compileFormatRule(rule));
    return rules;
}

void setBit(EndpointMask& mask, std::size_t bit) { mask[bit / 64] |= std::uint64_t{1} << (bit % 64); }

// Compiles each segment of the tree once, and gathers the sorted endpoint
// names a write can end on at or below it: its own, its branches' and its
// descendants'.
class TreeCompiler {
public:
    explicit TreeCompiler(CompiledSchema& compiled) : compiled_(compiled) {}

    // The compiled list of segments whose subtrees are compiled.
    CompiledLevel level(const std::vector<std::shared_ptr<KovraSegment>>& list) const {
        CompiledLevel level;
        level.segments.reserve(list.size());
        for (const auto& segment : list) {
            const auto found = segment ? done_.find(segment.get()) : done_.end();
            level.segments.push_back(found == done_.end() ? nullptr : found->second.compiled);
        }
        return level;
    }

    // The names below the segment; its compiled form is then in done_ unless
    // the tree loops or goes too deep there.
    const std::vector<std::string>& collect(const std::shared_ptr<KovraSegment>& pointer) {
        static const std::vector<std::string> kNone;
        const KovraSegment& segment = *pointer;
        // A subtree met again (shared by two lists) counts at its new depth
        // too; the route's length bounds this recursion.
        if (const auto done = done_.find(&segment); done != done_.end()) {
            if (on_route_.size() + done->second.height > kMaxTreeDepth) refuseDepth();
            return done->second.names;
        }
        if (on_route_.size() >= kMaxTreeDepth) {
            refuseDepth();
            return kNone;
        }
        // The route's segments are held by the tree above them, which is
        // held for the compile: no address on it can be taken by another.
        if (!on_route_.insert(&segment).second) {
            refuse("segment '" + segment.name + "' is its own descendant");
            return kNone;
        }
        Collected collected;
        collected.compiled = &compiled_.segments.emplace_back();
        collected.compiled->segment = pointer;
        if (!segment.endpoint.empty()) collected.names.push_back(segment.endpoint);
        for (const auto& entry : segment.branch_endpoints)
            if (!entry.second.empty()) collected.names.push_back(entry.second);
        for (const auto& entry : segment.branches) {
            for (const auto& child : entry.second)
                if (child) {
                    const auto& below = collect(child);
                    collected.names.insert(collected.names.end(), below.begin(), below.end());
                    if (const auto known = done_.find(child.get()); known != done_.end())
                        collected.height = std::max(collected.height, known->second.height + 1);
                }
            collected.compiled->branches.push_back(level(entry.second));
        }
        auto& names = collected.names;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        on_route_.erase(&segment);
        collected.compiled->format = compileFormatRules(segment);
        return done_.emplace(&segment, std::move(collected)).first->second.names;
    }

    // Gives every endpoint name a bit and every segment the mask of its names.
    void maskEndpoints() {
        for (const auto& entry : done_)
            for (const auto& name : entry.second.names)
                compiled_.endpoint_bits.emplace(name, compiled_.endpoint_bits.size());
        const std::size_t words = (compiled_.endpoint_bits.size() + 63) / 64;
        for (auto& entry : done_) {
            EndpointMask& mask = entry.second.compiled->endpoint_mask;
            mask.assign(words, 0);
            for (const auto& name : entry.second.names) setBit(mask, compiled_.endpoint_bits.at(name));
        }
    }

private:
    struct Collected {
        CompiledSegment* compiled;
        std::vector<std::string> names;
        // The segments on the longest route down from it, itself included.
        std::size_t height = 1;
    };

    // The first fault found is the one reported.
    void refuse(std::string fault) {
        compiled_.endpoints_known = false;
        if (compiled_.tree_fault.empty()) compiled_.tree_fault = std::move(fault);
    }
    void refuseDepth() {
        refuse("its segment tree is deeper than " + std::to_string(kMaxTreeDepth) + " levels");
    }

    CompiledSchema& compiled_;
    // Keyed by the segments that the compiled forms hold: while the table
    // lives, none of their addresses can be taken by another segment.
    std::unordered_map<const KovraSegment*, Collected> done_;
    std::unordered_set<const KovraSegment*> on_route_;
};

// Lays out the walk of prepopulateContext over a tree without loops; false
// when it grows beyond any real schema (subtrees shared over and over).
bool layOutPrepopulation(const std::vector<std::shared_ptr<KovraSegment>>& segments,
                         std::vector<CompiledSchema::Prepopulating>& out, std::size_t& visits) {
    constexpr std::size_t kMaxVisits = 1'000'000;
    for (const auto& pointer : segments) {
        if (!pointer) continue;
        if (++visits > kMaxVisits) return false;
        const KovraSegment& segment = *pointer;
        const bool updating = !segment.format_update_keys.empty();
        const std::size_t at = out.size();
        if (updating) out.push_back({pointer, 0});
        for (const auto& branch : segment.branches)
            if (!layOutPrepopulation(branch.second, out, visits)) return false;
        if (updating) out[at].after = out.size();
    }
    return true;
}

std::shared_ptr<const CompiledSchema> compile(const KovraSchema& schema, std::uint64_t edits) {
    auto compiled = std::make_shared<CompiledSchema>();
    compiled->edits = edits;
    {
        TreeCompiler compiler(*compiled);
        for (const auto& segment : schema.root_segments)
            if (segment) compiler.collect(segment);
        if (compiled->endpoints_known) {
            compiler.maskEndpoints();
            compiled->roots = compiler.level(schema.root_segments);
        }
    }
    if (!compiled->endpoints_known) compiled->segments.clear();  // a refused tree is not walked

    std::size_t visits = 0;
    compiled->prepopulating_known =
        compiled->endpoints_known && layOutPrepopulation(schema.root_segments, compiled->prepopulating, visits);
    if (!compiled->prepopulating_known) compiled->prepopulating.clear();
    return compiled;
}

}  // namespace

std::shared_ptr<const CompiledSchema> compiledSchema(const KovraSchema& schema) {
    // Read before the tree: an edit counted while the tree is compiled makes
    // the next call compile it again.
    const std::uint64_t edits = core::schemaEditCount();
    std::shared_ptr<const CompiledSchema> kept = schema.compiled.load();
    if (kept && kept->edits >= edits) return kept;
    std::shared_ptr<const CompiledSchema> made = compile(schema, edits);
    schema.compiled.replace(std::move(kept), made);
    return made;
}

EndpointMask requestedEndpoints(const CompiledSchema& compiled, const std::vector<std::string>& requested) {
    EndpointMask mask((compiled.endpoint_bits.size() + 63) / 64, 0);
    const auto add = [&](std::string_view name) {
        // The table is keyed by std::string: a look-up needs one.
        const auto found = compiled.endpoint_bits.find(std::string(name));
        if (found != compiled.endpoint_bits.end()) setBit(mask, found->second);
    };
    for (const auto& name : requested) {
        add(name);
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot + 1 < name.size()) add(std::string_view(name).substr(dot + 1));
    }
    return mask;
}

namespace {

// The entry of `key`, as find() gives it. A context's maps mostly hold a few
// keys: walking them in order and comparing first bytes costs less than the
// full comparisons of a tree search. The map's order is that of the bytes as
// unsigned values, so the walk ends at the first name that begins above the
// key's first byte.
AnyMap::const_iterator findEntry(const AnyMap& map, const std::string& key) {
    constexpr std::size_t kWalkedSize = 8;
    if (key.empty() || map.size() > kWalkedSize) return map.find(key);
    const auto first = static_cast<unsigned char>(key.front());
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        const std::string& name = entry->first;
        if (name.empty()) continue;
        const auto other = static_cast<unsigned char>(name.front());
        if (other > first) break;
        if (other == first && name.size() == key.size() &&
            std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0)
            return entry;
    }
    return map.end();
}

}  // namespace

const std::any* findContextValue(const AnyMap& context, const CompiledKey& key) {
    static const std::any kNoValue;
    if (key.empty) return &kNoValue;
    const AnyMap* current = &context;
    for (std::size_t n = 0;; ++n) {
        const auto found = findEntry(*current, key.parts[n]);
        if (found == current->end()) return nullptr;
        if (n + 1 == key.parts.size()) return &found->second;
        current = std::any_cast<AnyMap>(&found->second);
        if (!current) return nullptr;
    }
}

}  // namespace kovra::resolvers
