#pragma once

// The state behind record_state.h, shared by the resolver, which compiles
// snapshots, and the Python module, whose setters edit records while
// resolver calls may run on other threads.
//
// Records are edited, and read to be compiled, under one lock
// (treeEditMutex). An edit tells every snapshot slot that read the record
// (recordEdited): the slot's generation moves, and each snapshot made at an
// older generation is made again on its next use. A call holds the snapshot
// it started with: an edit never changes a call in progress.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/record_state.h>

namespace kovra {
struct KovraSchema;
}

namespace kovra::detail {

struct RecordReaders {
    // The slots whose snapshots read the record; expired ones are dropped as
    // new ones come.
    std::vector<std::weak_ptr<SnapshotSlot>> slots;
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

    // One snapshot per registry that compiled the schema (the functors a
    // rule names are the registry's), mostly one.
    struct Entry {
        const void* registry = nullptr;
        std::shared_ptr<const void> snapshot;
    };
    std::mutex mutex;  // guards entries and serialises compiles
    std::vector<Entry> entries;
};

}  // namespace kovra::detail

namespace kovra::core {

// Held while a record of a schema's tree is edited or read to be compiled.
KOVRA_API std::mutex& treeEditMutex();

// Under treeEditMutex: `slot` reads the record from now on.
KOVRA_API void watchRecord(const detail::RecordState& record, const std::shared_ptr<detail::SnapshotSlot>& slot);

// Under treeEditMutex, after the record changed: what was compiled of it is
// dropped and every slot that read it compiles again.
KOVRA_API void recordEdited(detail::RecordState& record);

// After a field of the schema itself changed (its root segments, its
// configuration or metadata as a whole).
KOVRA_API void schemaEdited(const KovraSchema& schema);

// The schema was stored in a registry (Registry::cacheSchema): every record
// of its tree is read afresh by its next snapshot.
KOVRA_API void schemaStored(const KovraSchema& schema);

}  // namespace kovra::core
