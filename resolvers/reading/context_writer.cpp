#include "context_writer.h"

#include <algorithm>
#include <tuple>

#include "../common/resolver_loggers.h"

namespace kovra::resolvers {

void warnTooManyKeyParts(const std::string& path) {
    // Such a path is at least 1,000 characters long: its beginning names it.
    constexpr std::size_t kShown = 40;
    walkLogger().warn("A value at a key of more than {} parts, beginning '{}', is not set", kMaxTreeDepth,
                      path.substr(0, kShown));
}

AnyMap::iterator ContextWriter::entryFor(AnyMap& map, std::string_view component, bool& existed) {
    // One descent finds the entry or the place of a new one, whose node then
    // takes the key text over.
    auto [entry, added] = map.try_emplace(std::string(component));
    existed = !added;
    if (added) record(map, entry, false, std::any());
    return entry;
}

AnyMap::iterator ContextWriter::entryFor(AnyMap& map, const std::string& component, bool& existed) {
    // The key is copied only into a new node.
    auto [entry, added] = map.try_emplace(component);
    existed = !added;
    if (added) record(map, entry, false, std::any());
    return entry;
}

AnyMap::iterator ContextWriter::leafFor(AnyMap& map, const std::string& component, bool& existed) {
    // Most values go under a key the map lacks: the node is made first and
    // placed in one descent, where finding the place and then inserting
    // there would compare the key with its neighbours again.
    auto [entry, added] = map.emplace(std::piecewise_construct, std::forward_as_tuple(component), std::tuple<>());
    existed = !added;
    if (added) record(map, entry, false, std::any());
    return entry;
}

template <class Component>
AnyMap* ContextWriter::mapFor(AnyMap& current, std::size_t depth, const Component& component) {
    if (depth < known_ && reached_[depth].component == std::string_view(component)) return reached_[depth].map;
    bool existed = false;
    auto entry = entryFor(current, component, existed);
    // A new entry holds nothing yet: only an old value's type is asked for.
    AnyMap* nested = existed ? std::any_cast<AnyMap>(&entry->second) : nullptr;
    if (!nested) {
        if (existed) record(current, entry, true, std::move(entry->second));
        nested = &entry->second.template emplace<AnyMap>();
    }
    // Maps reached below this depth no longer hold; past kDepth none was kept.
    known_ = std::min(depth, kDepth);
    if (depth < kDepth) {
        reached_[depth] = Reached{std::string_view(component), nested};
        known_ = depth + 1;
    }
    return nested;
}

void ContextWriter::set(const CompiledKey& path, std::any&& value) {
    if (path.parts.empty()) return;
    AnyMap* current = &root_;
    const std::size_t last = path.parts.size() - 1;
    for (std::size_t depth = 0; depth < last; ++depth) current = mapFor(*current, depth, path.parts[depth]);
    bool existed = false;
    auto entry = leafFor(*current, path.parts[last], existed);
    if (existed) record(*current, entry, true, std::move(entry->second));
    entry->second = std::move(value);
    // A map reached at this depth may just have been replaced.
    known_ = std::min(known_, last);
}

void ContextWriter::set(const std::string& path, std::any&& value) {
    // The components as setNestedValue cuts them: no piece after a trailing '.'.
    AnyMap* current = &root_;
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t dot = start;
        while (dot < path.size() && path[dot] != '.') ++dot;
        if (dot == path.size()) dot = std::string::npos;
        const bool last = dot == std::string::npos || dot + 1 == path.size();
        const std::string_view component(path.data() + start,
                                         (dot == std::string::npos ? path.size() : dot) - start);
        if (last) {
            bool existed = false;
            auto entry = entryFor(*current, component, existed);
            if (existed) record(*current, entry, true, std::move(entry->second));
            entry->second = std::move(value);
            // A map reached at this depth may just have been replaced.
            known_ = std::min(known_, depth);
            return;
        }
        current = mapFor(*current, depth, component);
        ++depth;
        start = dot + 1;
    }
}

}  // namespace kovra::resolvers
