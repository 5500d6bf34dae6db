#include "compiled_schema.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace kovra::resolvers {
namespace {

class EndpointCollector {
public:
    explicit EndpointCollector(CompiledSchema& compiled) : compiled_(compiled) {}

    // The endpoints at or below `segment`, kept for it.
    const std::vector<std::string>& collect(const KovraSegment& segment) {
        static const std::vector<std::string> kNone;
        if (const auto done = compiled_.endpoints_below.find(&segment);
            done != compiled_.endpoints_below.end())
            return done->second;
        if (!on_route_.insert(&segment).second) {
            compiled_.endpoints_known = false;
            return kNone;
        }
        std::vector<std::string> names;
        if (!segment.endpoint.empty()) names.push_back(segment.endpoint);
        for (const auto& entry : segment.branch_endpoints)
            if (!entry.second.empty()) names.push_back(entry.second);
        for (const auto& entry : segment.branches)
            for (const auto& child : entry.second)
                if (child) {
                    const auto& below = collect(*child);
                    names.insert(names.end(), below.begin(), below.end());
                }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        on_route_.erase(&segment);
        return compiled_.endpoints_below.emplace(&segment, std::move(names)).first->second;
    }

private:
    CompiledSchema& compiled_;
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
        if (updating) out.push_back({&segment, 0});
        for (const auto& branch : segment.branches)
            if (!layOutPrepopulation(branch.second, out, visits)) return false;
        if (updating) out[at].after = out.size();
    }
    return true;
}

std::shared_ptr<const CompiledSchema> compile(const KovraSchema& schema) {
    auto compiled = std::make_shared<CompiledSchema>();
    EndpointCollector collector(*compiled);
    for (const auto& segment : schema.root_segments)
        if (segment) collector.collect(*segment);
    if (!compiled->endpoints_known) compiled->endpoints_below.clear();

    std::size_t visits = 0;
    compiled->prepopulating_known =
        compiled->endpoints_known && layOutPrepopulation(schema.root_segments, compiled->prepopulating, visits);
    if (!compiled->prepopulating_known) compiled->prepopulating.clear();
    return compiled;
}

bool holds(const std::vector<std::string>& sorted, std::string_view name) {
    return std::binary_search(sorted.begin(), sorted.end(), name, std::less<>());
}

}  // namespace

const CompiledSchema& compiledSchema(const KovraSchema& schema) {
    // The slot keeps the compiled form alive as long as the schema.
    if (const auto made = schema.compiled.get()) return *made;
    return *schema.compiled.offer(compile(schema));
}

bool mayEndOn(const CompiledSchema& compiled, const KovraSegment& segment,
              const std::vector<std::string>& requested) {
    const auto entry = compiled.endpoints_below.find(&segment);
    if (entry == compiled.endpoints_below.end()) return true;
    const std::vector<std::string>& names = entry->second;
    // A request finds its own name, or an undotted name equal to its last
    // dotted part (see endpointMatches).
    for (const auto& name : requested) {
        if (holds(names, name)) return true;
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot + 1 < name.size() && holds(names, std::string_view(name).substr(dot + 1)))
            return true;
    }
    return false;
}

}  // namespace kovra::resolvers
