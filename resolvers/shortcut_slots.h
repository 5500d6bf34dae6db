#pragma once

// Fixed tables of shortcuts: the slot of an address, or of a number, is
// picked from its bits, so a look-up is one index and one comparison. A slot
// holds what it was filled for; another key that picks it replaces the
// entry. An address only picks the slot: an entry is checked against copies
// of what it was taken for, as the address may since be another object's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovra::resolvers {

// A power of two, above the patterns or rules that a wide tree's walks take
// in turn, so that they rarely replace each other.
constexpr std::size_t kShortcutSlots = 1024;

template <class Entry>
Entry& shortcutSlot(std::vector<Entry>& slots, const void* address) {
    if (slots.empty()) slots.resize(kShortcutSlots);
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    return slots[(bits >> 4 ^ bits >> 12) & (kShortcutSlots - 1)];
}

// The slot of a number given out in sequence, such as a compiled rule's
// identity: consecutive numbers take consecutive slots.
template <class Entry>
Entry& shortcutSlot(std::vector<Entry>& slots, std::uint64_t number) {
    if (slots.empty()) slots.resize(kShortcutSlots);
    return slots[number & (kShortcutSlots - 1)];
}

}  // namespace kovra::resolvers
