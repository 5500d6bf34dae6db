#pragma once

// Writes through the setters of the records a schema's tree is made of: its
// segments, the schema itself, its configuration and its metadata. A record
// read from a schema is the schema's own, and resolvers read each schema
// through a compiled snapshot of it. A write is made under the lock that
// compiles take to read a tree, and tells the snapshots that read the record:
// the next call of every resolver reads the record as written, while calls
// already running finish on the snapshot they began with. What a write
// replaces is freed after the lock is released.

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <pybind11/pybind11.h>

#include <kovra/core/schema_edits.h>
#include <kovra/core/schema_records.h>

#include "../resolvers/python_hooks.h"
#include "fork_gate.h"
#include "strict_casts.h"

namespace kovra::python {

namespace py = pybind11;

// Raises RuntimeError when a resolver call runs on this thread; a setter of a
// tree's record calls it before it writes anything. The call would not see
// the write, which is made for the calls after it.
inline void refuseEditDuringCall() {
    if (core::readingTreesOnThisThread())
        throw std::runtime_error(
            "a schema's tree cannot be changed during a resolver call on the same thread (from a functor or "
            "segmenter that the call runs): change it between calls");
}

// Runs `edit` on the record under the lock of tree edits and marks it as
// edited. The lock is waited for without the interpreter lock, which is
// taken back before `edit` runs: Python code reads the records' fields with
// the interpreter lock alone. A compile holds the lock of tree edits without
// ever waiting for the interpreter lock, so the two cannot wait for each
// other. `edit` changes C++ values only: whatever may call into Python is done
// before.
template <class Record, class Edit>
void editRecord(Record& record, Edit&& edit) {
    // Declared first so that it is let go last.
    std::optional<ForkGate> gate;
    std::unique_lock<std::mutex> lock(core::treeEditMutex(), std::try_to_lock);
    if (lock.owns_lock()) {
        edit();
        core::recordEdited(record);
        return;
    }
    // While the lock is held and the interpreter lock waited for, a fork on
    // another thread would copy the lock held: the fork gate keeps the fork
    // waiting until the lock is let go.
    PyThreadState* const state = PyEval_SaveThread();
    gate.emplace();
    lock.lock();
    PyEval_RestoreThread(state);
    edit();
    core::recordEdited(record);
}

// The field of the record set to `value`; the old value is freed after the
// lock is released.
template <class Record, class Field>
void replaceField(Record& record, Field& field, Field value) {
    editRecord(record, [&] {
        using std::swap;
        swap(field, value);
    });
}

// def_readwrite of a field of such a record, each write an edit (refused
// during a call on the same thread unless `during_calls`); made as
// def_readwrite makes it, so its signatures read the same.
template <bool during_calls = false, class Class, class Record, class Field>
Class& defEditedReadwrite(Class& cls, const char* name, Field Record::*field) {
    py::cpp_function get([field](const Record& record) -> const Field& { return record.*field; },
                         py::is_method(cls));
    py::cpp_function set(
        [field](Record& record, const Field& value) {
            if (!during_calls) refuseEditDuringCall();
            replaceField(record, record.*field, Field(value));
        },
        py::is_method(cls));
    return cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

// defStrictReadwrite (strict_casts.h) of a field of such a record, each
// write an edit.
template <bool during_calls = false, class Class, class Record, class Field>
Class& defEditedStrictReadwrite(Class& cls, const char* name, Field Record::*field) {
    py::cpp_function get([field](const Record& record) -> const Field& { return record.*field; },
                         py::is_method(cls));
    py::cpp_function set(
        [field](Record& record, Strict<Field> value) {
            if (!during_calls) refuseEditDuringCall();
            replaceField(record, record.*field, std::move(value.value));
        },
        py::is_method(cls));
    return cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

}  // namespace kovra::python
