#pragma once

// The changes a walk makes to its context while it tries a switch branch, so
// that a branch that fails can be taken back instead of being tried on a copy
// of the context. Attempts nest: the changes of an inner attempt that
// succeeds belong to the attempt around it, which may still fail.

#include <any>
#include <cstddef>
#include <string>
#include <vector>

#include <kovra/core/types.h>

namespace kovra::resolvers {

class UndoLog {
public:
    // Forgets every record and attempt, keeping the storage.
    void reset() {
        records_.clear();
        depth_ = 0;
    }

    // Whether an attempt is being recorded.
    bool active() const { return depth_ > 0; }

    // Starts an attempt; the mark it returns ends it.
    std::size_t begin() {
        ++depth_;
        return records_.size();
    }
    // The attempt succeeded: its changes stay (and are the outer attempt's).
    void commit(std::size_t mark);
    // The attempt failed: the map is put back as it was at the mark.
    void rollback(std::size_t mark);

    // deepMerge of a source the caller gives up, recording what it changes.
    void merge(AnyMap& target, AnyMap&& source);

    // Notes, while an attempt is being recorded, that `entry` of `map` was
    // added (existed false) or that its value `old` was replaced.
    void record(AnyMap& map, AnyMap::iterator entry, bool existed, std::any&& old);

private:
    // Nodes stay where they are while an attempt runs (the walk's map may
    // move to a result and back, its nodes with it), so a record names its
    // entry by position.
    struct Record {
        AnyMap* map;
        AnyMap::iterator entry;
        bool existed;  // false: the entry was added and goes again
        std::any old;  // the value it replaced
    };
    std::vector<Record> records_;
    int depth_ = 0;
};

}  // namespace kovra::resolvers
