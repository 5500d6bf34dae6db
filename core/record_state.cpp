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

SchemaState::SchemaState() : slot_(std::make_shared<SnapshotSlot>()) {}

SchemaState::~SchemaState() = default;

}  // namespace detail

namespace core {

std::mutex& treeEditMutex() {
    // Never destroyed: a call may compile while the process exits.
    static auto* mutex = new std::mutex();
    return *mutex;
}

void watchRecord(const kovra::detail::RecordState& record, const std::shared_ptr<kovra::detail::SnapshotSlot>& slot,
                 const std::shared_ptr<const KovraSegment>& segment) {
    kovra::detail::RecordReaders& readers = record.makeReaders();
    if (segment && readers.self.expired()) readers.self = segment;
    auto& slots = readers.slots;
    for (const auto& known : slots)
        if (!known.owner_before(slot) && !slot.owner_before(known)) return;
    slots.erase(std::remove_if(slots.begin(), slots.end(), [](const auto& known) { return known.expired(); }),
                slots.end());
    slots.push_back(slot);
}

void recordEdited(kovra::detail::RecordState& record, bool own_fields) {
    kovra::detail::RecordReaders* readers = record.readers();
    if (!readers) return;
    readers->compiled.reset();
    ++readers->edits;
    // Only a segment known to the slot can be compiled again alone.
    const bool alone = own_fields && !readers->self.expired();
    for (const auto& weak : readers->slots) {
        const auto slot = weak.lock();
        if (!slot) continue;
        if (alone) {
            slot->own_edits.push_back(readers->self);
            ++slot->own_edits_end;
        } else {
            ++slot->shape_generation;
        }
        slot->generation.fetch_add(1, std::memory_order_release);
    }
}

void schemaEdited(const KovraSchema& schema) {
    kovra::detail::SnapshotSlot& slot = schema.resolver_state.slot();
    ++slot.shape_generation;
    slot.generation.fetch_add(1, std::memory_order_release);
}

void schemaStored(const KovraSchema& schema) {
    kovra::detail::SnapshotSlot& slot = schema.resolver_state.slot();
    slot.stores.fetch_add(1, std::memory_order_relaxed);
    slot.generation.fetch_add(1, std::memory_order_release);
}

}  // namespace core
}  // namespace kovra
