#pragma once

// The values one segment match assigns, held until they are written.

#include <any>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include <kovra/core/records.h>
#include <kovra/core/types.h>

#include "context_writer.h"
#include "undo_log.h"

namespace kovra::resolvers {

// The values one segment assigns, in order: its targets' values, then its
// rules' outputs (an output replaces a target of the same key path). They are
// held until the rules have run, which must not see them, and then written
// into the segment's own result context, which the walk merges into its
// context. For the walk they can go straight into the walk's context when
// that gives the same map as the merge: no value is a map itself (the merge
// would combine it with a map in place) and no key path runs through another
// (the merge would build the longer one on a fresh map).
class Assignments {
public:
    Assignments() = default;
    Assignments(const Assignments&) = delete;
    Assignments& operator=(const Assignments&) = delete;
    ~Assignments() {
        for (std::size_t i = 0; i < count_ && i < kInline; ++i) inlineAt(i).~Entry();
    }

    // `parts`, when given, is the key path split (compileKey); both must
    // outlive the assignments.
    void add(const std::string& key_path, std::any&& value, const CompiledKey* parts = nullptr) {
        if (tooManyKeyParts(key_path)) {
            warnTooManyKeyParts(key_path);
            return;
        }
        if (count_ < kInline)
            new (&inline_[count_ * sizeof(Entry)]) Entry{&key_path, parts, std::move(value)};
        else
            overflow_.push_back(Entry{&key_path, parts, std::move(value)});
        ++count_;
    }
    // An empty key path names no entry; such outputs are skipped.
    void addOutputs(ParseResult&& parsed) {
        outputs_ = std::move(parsed);
        for (auto& [name, output] : outputs_.outputs)
            if (!name.empty()) add(name, std::move(output.value));
    }

    // `keys_apart`: the split key paths given with the values are plain and
    // none runs through another (SegmentCore::keys_apart), so that only
    // values added without one need the tests.
    bool writableInPlace(bool keys_apart) const {
        bool all_split = true;
        for (std::size_t i = 0; i < count_; ++i) {
            const Entry& entry = at(i);
            if (holdsMap(entry.value)) return false;
            all_split = all_split && entry.parts;
        }
        if (all_split && keys_apart) return true;
        for (std::size_t i = 0; i < count_; ++i) {
            const Entry& entry = at(i);
            const std::string& path = *entry.key_path;
            if (entry.parts ? !entry.parts->plain
                            : path.front() == '.' || path.back() == '.' || hasEmptyPart(path))
                return false;
            for (std::size_t j = 0; j < count_; ++j) {
                const std::string& other = *at(j).key_path;
                if (other.size() > path.size() && other[path.size()] == '.' &&
                    other.compare(0, path.size(), path) == 0)
                    return false;
            }
        }
        return true;
    }

    // Each value set at its key path, in order; with `undo`, the changes are
    // recorded while an attempt is being recorded.
    void writeInto(AnyMap& map, UndoLog* undo = nullptr) {
        ContextWriter writer(map, undo && undo->active() ? undo : nullptr);
        for (std::size_t i = 0; i < count_; ++i) {
            Entry& entry = at(i);
            if (entry.parts)
                writer.set(*entry.parts, std::move(entry.value));
            else
                writer.set(*entry.key_path, std::move(entry.value));
        }
    }

private:
    // Whether a value is a map; the texts and numbers that most values are
    // are told apart first, without asking for the value's type.
    static bool holdsMap(const std::any& value) {
        if (std::any_cast<std::string>(&value) || std::any_cast<int>(&value)) return false;
        return std::any_cast<AnyMap>(&value) != nullptr;
    }

    // Whether two dots follow each other: short key paths are read here in
    // place of a library search.
    static bool hasEmptyPart(const std::string& path) {
        for (std::size_t i = 1; i < path.size(); ++i)
            if (path[i] == '.' && path[i - 1] == '.') return true;
        return false;
    }

    struct Entry {
        const std::string* key_path;
        const CompiledKey* parts;
        std::any value;
    };
    // Most segments assign a few values: they are held in place, not on the heap.
    static constexpr std::size_t kInline = 8;
    Entry& inlineAt(std::size_t i) { return *std::launder(reinterpret_cast<Entry*>(&inline_[i * sizeof(Entry)])); }
    const Entry& inlineAt(std::size_t i) const {
        return *std::launder(reinterpret_cast<const Entry*>(&inline_[i * sizeof(Entry)]));
    }
    Entry& at(std::size_t i) { return i < kInline ? inlineAt(i) : overflow_[i - kInline]; }
    const Entry& at(std::size_t i) const { return i < kInline ? inlineAt(i) : overflow_[i - kInline]; }

    alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
    std::vector<Entry> overflow_;
    std::size_t count_ = 0;
    ParseResult outputs_;  // owns the output names
};

}  // namespace kovra::resolvers
