#pragma once

#include <memory>
#include <utility>

#include <kovra/core/types.h>

namespace kovra {

// The Python face of an AnyMap. To Python every Box owns its entries: a read
// gives a copy, a write changes this Box only. Underneath, the entries are
// shared until one of the holders writes (copy on write), so copying a Box or
// passing one to the core copies nothing.
//
// Only code holding the interpreter lock makes, copies or drops a Box or a
// handle from share(): the use count that decides whether a write may happen in
// place is ordered by that lock. Entries that are shared are never changed, so
// the core may read a shared handle without the lock.
class Box {
public:
    Box() = default;
    explicit Box(AnyMap data) : data_(std::make_shared<AnyMap>(std::move(data))) {}
    // Entries that their owner shares and changes no more; the Box copies them
    // before its first write while the owner still holds them.
    explicit Box(std::shared_ptr<AnyMap> shared) : data_(std::move(shared)) {}

    const AnyMap& data() const { return data_ ? *data_ : empty(); }
    // The entries to change: this Box's own, copied first when anyone else sees them.
    AnyMap& mutableData();
    // A handle on the entries as they are now; later writes to the Box leave it unchanged.
    std::shared_ptr<const AnyMap> share() const;

    static const AnyMap& empty();

private:
    std::shared_ptr<const AnyMap> data_;  // null while empty
};

}  // namespace kovra
