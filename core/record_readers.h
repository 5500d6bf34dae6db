#pragma once

// The state behind record_state.h, shared by the resolver, which compiles
// snapshots, and the Python module, whose setters edit records while
// resolver calls may run on other threads.
//
// Records are edited, and read to be compiled, under one lock
// (treeEditMutex). An edit tells every snapshot slot that read the record
// (recordEdited): the slot's generation moves, and each snapshot made at an
// older generation is made again on its next use. An edit of a segment's own
// fields (not the lists of segments below it, nor what changes the tree's
// shape) is also listed in the slot, so that the next snapshot compiles that
// segment alone again; any other edit moves the slot's shape generation,
// and the next snapshot compiles the tree anew. A call holds the snapshot it
// started with: an edit never changes a call in progress.

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/record_state.h>

namespace kovra {
struct KovraSchema;
struct KovraSegment;
}

namespace kovra::detail {

struct RecordReaders {
    // The slots whose snapshots read the record; expired ones are dropped as
    // new ones come.
    std::vector<std::weak_ptr<SnapshotSlot>> slots;
    // The segment itself, when the record is a segment's.
    std::weak_ptr<const KovraSegment> self;
    // What the resolver compiled of the record (a segment's compiled core),
    // dropped by every edit.
    std::shared_ptr<const void> compiled;
    // Edits made through setters: a core compiled from the record as it
    // was read is kept only if none came meanwhile.
    std::uint64_t edits = 0;
};

struct SnapshotSlot {
    // Moves with every edit of a record that a snapshot of the slot read.
    std::atomic<std::uint64_t> generation{1};
    // Moves each time the schema is stored in a registry: the next snapshot
    // reads every record afresh, since a C++ caller edits fields directly
    // and stores the schema again to have the edit seen.
    std::atomic<std::uint64_t> stores{0};

    // What the lock of tree edits guards: the generation of the tree's
    // shape, and the segments edited in their own fields, numbered from
    // own_edits_begin on; own_edits_end is the number of the next.
    std::uint64_t shape_generation = 1;
    std::deque<std::weak_ptr<const KovraSegment>> own_edits;
    std::uint64_t own_edits_begin = 0;
    std::uint64_t own_edits_end = 0;
    const std::weak_ptr<const KovraSegment>& ownEdit(std::uint64_t n) const { return own_edits[n - own_edits_begin]; }

    // One snapshot per registry that compiled the schema (the functors a
    // rule names are the registry's), mostly one; `own_edits`, guarded by
    // the lock of tree edits, is how many edits listed it took in.
    struct Entry {
        const void* registry = nullptr;
        std::shared_ptr<const void> snapshot;
        std::uint64_t own_edits = 0;
    };
    std::mutex mutex;  // guards entries and serialises compiles
    std::vector<Entry> entries;

    // Under both locks: the edits every snapshot took in are dropped.
    void forgetOwnEdits() {
        std::uint64_t taken = own_edits_end;
        for (const auto& entry : entries) taken = std::min(taken, entry.own_edits);
        while (own_edits_begin < taken) {
            own_edits.pop_front();
            ++own_edits_begin;
        }
    }
};

}  // namespace kovra::detail

namespace kovra::core {

// Held while a record of a schema's tree is edited or read to be compiled.
KOVRA_API std::mutex& treeEditMutex();

// Under treeEditMutex: `slot` reads the record from now on; `segment` is the
// record's segment, when it is one.
KOVRA_API void watchRecord(const kovra::detail::RecordState& record, const std::shared_ptr<kovra::detail::SnapshotSlot>& slot,
                           const std::shared_ptr<const KovraSegment>& segment);

// Under treeEditMutex, after the record changed: what was compiled of it is
// dropped and every slot that read it compiles again. `own_fields` says that
// only fields of a segment's own changed (see above).
KOVRA_API void recordEdited(kovra::detail::RecordState& record, bool own_fields = false);

// After a field of the schema itself changed (its root segments, its
// configuration or metadata as a whole).
KOVRA_API void schemaEdited(const KovraSchema& schema);

// The schema was stored in a registry (Registry::cacheSchema): every record
// of its tree is read afresh by its next snapshot.
KOVRA_API void schemaStored(const KovraSchema& schema);

}  // namespace kovra::core
