#pragma once

// The state behind record_state.h, shared by the resolver, which compiles
// snapshots, and the writers of records (the Python module's setters, a C++
// caller storing a schema again).
//
// A schema keeps one snapshot slot per registry that compiles it. Records are
// edited, and read to be compiled, under one lock (treeEditMutex). An edit
// marks the record for every slot that read it, once: the first edit since
// the slot's last compile lists the record in the slot and moves the slot's
// generation, and later ones cost nothing. The next compile takes each marked
// record once and clears its mark. Storing a schema in a registry marks every
// record of its tree, since a C++ caller assigns fields directly. A call holds
// the snapshot it started with: an edit never changes a call in progress.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/record_state.h>

#include "record_edits.h"

namespace kovra {
struct KovraSchema;
struct KovraSegment;
}

namespace kovra::detail {

struct SnapshotSlot;

// One slot whose snapshots read the record, and whether the record was
// marked for it since the slot's last compile.
struct RecordWatch {
    std::weak_ptr<SnapshotSlot> slot;
    bool marked = false;
};

struct RecordReaders {
    // Slots that ended are dropped as new ones come.
    std::vector<RecordWatch> watches;
};

// What was marked in a slot since its last compile. Guarded by the lock of
// tree edits.
struct SlotMarks {
    std::vector<const KovraSegment*> segments;  // each at most once
    bool config = false;                        // the schema's configuration
    bool info = false;                          // the schema's metadata
    bool schema = false;                        // the schema's own fields (roots, info or config assigned)
    bool stored = false;                        // every record of the tree
    bool any() const { return !segments.empty() || config || info || schema || stored; }
};

struct SnapshotSlot {
    explicit SnapshotSlot(std::uint64_t registry) : registry_id(registry) {}
    SnapshotSlot(const SnapshotSlot&) = delete;
    SnapshotSlot& operator=(const SnapshotSlot&) = delete;

    // The registry (Registry::id) whose snapshots the slot keeps.
    const std::uint64_t registry_id;
    // Moves with every mark that lists a record and with every store: a
    // snapshot made at an older generation is made again on its next use.
    // It moves under the lock of tree edits, once the record is changed and
    // listed, and a compile reads it and the records under that lock: a call
    // that sees it move compiles what it stands for. The count of metadata
    // edits (schemaInfoEdits) moves after it.
    std::atomic<std::uint64_t> generation{1};
    // Set once the registry no longer holds the schema: nothing is marked any
    // more, and a call that meets the slot looks the schema up again.
    std::atomic<bool> detached{false};

    // Guarded by the lock of tree edits.
    SlotMarks marks;

    // Serialises compiles, and guards what they keep: the resolver's snapshot
    // and what it keeps to make the next one (both opaque here).
    std::mutex mutex;
    std::shared_ptr<const void> snapshot;
    std::shared_ptr<void> compiler;
};

// The slots of one schema, one per registry that compiled it.
struct SchemaSlots {
    std::mutex mutex;
    std::vector<std::shared_ptr<SnapshotSlot>> slots;
};

}  // namespace kovra::detail

namespace kovra::core {

// The schema's slot for the registry `registry_id`, made on first need.
KOVRA_API std::shared_ptr<kovra::detail::SnapshotSlot> snapshotSlot(const KovraSchema& schema,
                                                                   std::uint64_t registry_id);

// The registry dropped the schema: its slot there keeps nothing more.
KOVRA_API void detachSnapshotSlot(const KovraSchema& schema, std::uint64_t registry_id);

// Under treeEditMutex: `slot` reads the record from now on, and the record is
// not marked for it.
KOVRA_API void watchRecord(const kovra::detail::RecordState& record,
                           const std::shared_ptr<kovra::detail::SnapshotSlot>& slot);

// Under treeEditMutex: the record's mark for `slot` is cleared; the compile
// takes it.
KOVRA_API void clearMark(const kovra::detail::RecordState& record, const kovra::detail::SnapshotSlot& slot);

// The schema was stored in a registry (Registry::cacheSchema): every record of
// its tree is read afresh by its next snapshots. Takes treeEditMutex.
KOVRA_API void schemaStored(const KovraSchema& schema);

// The registry dropped built schemas (Registry::clear, clearCache): a view
// that judged one by its snapshot's metadata judges it by the loader's again.
// Called once the tables are changed.
KOVRA_API void schemasDropped();

// Moves with every edit of a schema's metadata (through a setter, by storing
// a schema again, or by dropping built ones), once the edit is in place:
// resolvers then match paths against the metadata anew.
KOVRA_API std::uint64_t schemaInfoEdits();

// For tests: runs in every edit that moves schemaInfoEdits, just before it
// moves, once the rest of the edit is in place (under the lock of tree edits
// for the setters' edits).
KOVRA_API void setMetadataEditHook(void (*hook)());

}  // namespace kovra::core
