#pragma once

// What the resolver keeps beside the records of a schema's tree. A resolver
// compiles each schema once into a snapshot that it reads instead of the
// tree; these members let an edit of a record reach the snapshots that read
// it. They are no part of a record's value: a copy of a record starts
// without them, and assigning a record keeps the target's own.

#include <memory>

#include <kovra/core/export.h>

namespace kovra::detail {

// The compiled snapshots that read a record, and what was compiled of it.
struct RecordReaders;

// Held by each segment, configuration and schema metadata record.
class KOVRA_API RecordState {
public:
    RecordState() noexcept = default;
    RecordState(const RecordState&) noexcept {}
    RecordState& operator=(const RecordState&) noexcept { return *this; }
    ~RecordState();

    // Null until a snapshot has read the record.
    RecordReaders* readers() const noexcept { return readers_; }
    // Made on first need; only under the lock of tree edits. A record read
    // through a const reference is still read by snapshots.
    RecordReaders& makeReaders() const;

private:
    mutable RecordReaders* readers_ = nullptr;
};

// Where a schema keeps its compiled snapshots: one slot per registry that
// compiled it.
struct SchemaSlots;

// Held by each schema.
class KOVRA_API SchemaState {
public:
    SchemaState();
    SchemaState(const SchemaState&) : SchemaState() {}
    SchemaState& operator=(const SchemaState&) noexcept { return *this; }
    ~SchemaState();

    SchemaSlots& slots() const noexcept { return *slots_; }

private:
    std::unique_ptr<SchemaSlots> slots_;
};

}  // namespace kovra::detail
