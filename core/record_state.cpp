#include "record_readers.h"

#include <algorithm>

#include <kovra/core/schema_records.h>

namespace kovra {
namespace detail {

RecordState::~RecordState() { delete readers_; }

RecordReaders& RecordState::makeReaders() const {
    if (!readers_) readers_ = new RecordReaders();
    return *readers_;
}

SchemaState::SchemaState() : slots_(std::make_unique<SchemaSlots>()) {}

SchemaState::~SchemaState() = default;

}  // namespace detail

namespace core {
namespace {

using detail::RecordState;
using detail::SlotMarks;
using detail::SnapshotSlot;

// The count of edits of schemas' metadata, which a resolver's view is
// stamped with (core::schemaInfoEdits). It moves last, once the edit is in
// place: the record changed, its slots' generations moved, a store's or a
// drop's table changed. A view made at a count therefore reads every edit
// counted so far; one that it read without its count is counted later, and
// only makes the next call make its view again.
std::atomic<std::uint64_t> info_edits{0};
std::atomic<void (*)()> metadata_edit_hook{nullptr};

void noteInfoEdit() {
    if (const auto hook = metadata_edit_hook.load(std::memory_order_acquire)) hook();
    info_edits.fetch_add(1, std::memory_order_release);
}

// Marks the record for each slot that reads it and has not marked it since
// its last compile; `mark` lists it in the slot.
template <class Mark>
void markRecord(const RecordState& record, Mark&& mark) {
    detail::RecordReaders* readers = record.readers();
    if (!readers) return;
    for (auto& watch : readers->watches) {
        if (watch.marked) continue;
        const auto slot = watch.slot.lock();
        if (!slot || slot->detached.load(std::memory_order_relaxed)) continue;
        watch.marked = true;
        mark(slot->marks);
        slot->generation.fetch_add(1, std::memory_order_release);
    }
}

// Every slot of the schema, for edits of the schema itself.
template <class Mark>
void markSchema(const KovraSchema& schema, Mark&& mark) {
    detail::SchemaSlots& slots = schema.resolver_state.slots();
    std::lock_guard<std::mutex> lock(slots.mutex);
    for (const auto& slot : slots.slots) {
        mark(slot->marks);
        slot->generation.fetch_add(1, std::memory_order_release);
    }
}

}  // namespace

std::mutex& treeEditMutex() {
    // Never destroyed: a call may compile while the process exits.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<SnapshotSlot> snapshotSlot(const KovraSchema& schema, std::uint64_t registry_id) {
    detail::SchemaSlots& slots = schema.resolver_state.slots();
    std::lock_guard<std::mutex> lock(slots.mutex);
    for (const auto& slot : slots.slots)
        if (slot->registry_id == registry_id) return slot;
    return slots.slots.emplace_back(std::make_shared<SnapshotSlot>(registry_id));
}

void detachSnapshotSlot(const KovraSchema& schema, std::uint64_t registry_id) {
    std::shared_ptr<SnapshotSlot> dropped;
    {
        detail::SchemaSlots& slots = schema.resolver_state.slots();
        std::lock_guard<std::mutex> lock(slots.mutex);
        const auto found = std::find_if(slots.slots.begin(), slots.slots.end(),
                                        [&](const auto& slot) { return slot->registry_id == registry_id; });
        if (found == slots.slots.end()) return;
        dropped = std::move(*found);
        slots.slots.erase(found);
    }
    // What it compiled is freed with the slot, once no compile or call holds
    // it any more. Its mutex is not waited for: a compile may be waiting for
    // a functor's factory, which may wait for the caller's own locks.
    std::lock_guard<std::mutex> lock(treeEditMutex());
    dropped->detached.store(true, std::memory_order_relaxed);
    dropped->marks = SlotMarks();
    dropped->generation.fetch_add(1, std::memory_order_release);
}

void watchRecord(const RecordState& record, const std::shared_ptr<SnapshotSlot>& slot) {
    auto& watches = record.makeReaders().watches;
    for (auto& watch : watches) {
        if (!watch.slot.owner_before(slot) && !slot.owner_before(watch.slot)) {
            watch.marked = false;
            return;
        }
    }
    watches.erase(std::remove_if(watches.begin(), watches.end(), [](const auto& watch) { return watch.slot.expired(); }),
                  watches.end());
    watches.push_back({slot, false});
}

void clearMark(const RecordState& record, const SnapshotSlot& slot) {
    detail::RecordReaders* readers = record.readers();
    if (!readers) return;
    for (auto& watch : readers->watches)
        if (watch.marked && watch.slot.lock().get() == &slot) watch.marked = false;
}

void recordEdited(const KovraSegment& segment) {
    markRecord(segment.resolver_state, [&](SlotMarks& marks) { marks.segments.push_back(&segment); });
}

void recordEdited(const KovraConfig& config) {
    markRecord(config.resolver_state, [](SlotMarks& marks) { marks.config = true; });
}

void recordEdited(const KovraSchemaInfo& info) {
    markRecord(info.resolver_state, [](SlotMarks& marks) { marks.info = true; });
    noteInfoEdit();
}

void recordEdited(const KovraSchema& schema) {
    markSchema(schema, [](SlotMarks& marks) { marks.schema = true; });
    noteInfoEdit();
}

void schemaStored(const KovraSchema& schema) {
    {
        std::lock_guard<std::mutex> lock(treeEditMutex());
        markSchema(schema, [](SlotMarks& marks) { marks.stored = true; });
    }
    noteInfoEdit();
}

void schemasDropped() { noteInfoEdit(); }

std::uint64_t schemaInfoEdits() { return info_edits.load(std::memory_order_acquire); }

void setMetadataEditHook(void (*hook)()) { metadata_edit_hook.store(hook, std::memory_order_release); }

}  // namespace core
}  // namespace kovra
