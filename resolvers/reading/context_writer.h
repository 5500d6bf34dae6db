#pragma once

// Writes a segment's values into a context, one dotted key path after
// another, as setNestedValue writes them: missing maps on the way are made
// and values that are not maps on the way are replaced by maps. Paths written
// one after the other mostly share their first parts (targets come in name
// order: file.extension, file.variant, ...), so the maps reached for the
// previous path are used again where the two paths agree. While an attempt of
// the undo log is being recorded, every change is noted in it.

#include <any>
#include <cstddef>
#include <string>
#include <string_view>

#include <kovra/core/types.h>

#include "../snapshot/snapshot.h"
#include "../snapshot/tree_refusal.h"
#include "undo_log.h"

namespace kovra::resolvers {

// Whether a key path has more parts (as setNestedValue cuts it) than a
// resolver walks levels: a context nested that deep would be copied, read and
// destroyed one stack frame per level. A schema file cannot name such a key
// (it is refused when read), but a tree set from Python can, and so can a
// partition whose key is made from the path it reads; no value is set there.
inline bool tooManyKeyParts(const std::string& path) {
    // A path has at most as many parts as characters.
    if (path.size() <= kMaxTreeDepth) return false;
    std::size_t dots = 0;
    for (const char c : path) dots += c == '.';
    return (path.back() == '.' ? dots : dots + 1) > kMaxTreeDepth;
}

// The warning that the value at such a key path is not set.
void warnTooManyKeyParts(const std::string& path);

class ContextWriter {
public:
    // `undo` may be null: nothing is recorded then.
    ContextWriter(AnyMap& root, UndoLog* undo) : root_(root), undo_(undo) {}

    // The path's text must outlive the writer.
    void set(const std::string& path, std::any&& value);
    // The same, for a path already split (compileKey): its parts must
    // outlive the writer.
    void set(const CompiledKey& path, std::any&& value);

private:
    struct Reached {
        std::string_view component;
        AnyMap* map;  // the map under that component
    };
    static constexpr std::size_t kDepth = 4;

    AnyMap::iterator entryFor(AnyMap& map, std::string_view component, bool& existed);
    AnyMap::iterator entryFor(AnyMap& map, const std::string& component, bool& existed);
    // entryFor for the last part of a path.
    AnyMap::iterator leafFor(AnyMap& map, const std::string& component, bool& existed);
    // The map at `depth` below the root for the component, made (or put in
    // the place of a value that is not one) when missing.
    template <class Component>
    AnyMap* mapFor(AnyMap& current, std::size_t depth, const Component& component);
    void record(AnyMap& map, AnyMap::iterator entry, bool existed, std::any&& old) {
        if (undo_) undo_->record(map, entry, existed, std::move(old));
    }

    AnyMap& root_;
    UndoLog* undo_;
    Reached reached_[kDepth];
    std::size_t known_ = 0;  // how many of reached_ still hold
};

}  // namespace kovra::resolvers
