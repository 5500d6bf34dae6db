#pragma once

// Fixed tables of shortcuts keyed by an address: the slot of an address is
// picked from its bits, so a look-up is one index and one comparison. A slot
// holds the address it was filled for; another address that picks it
// replaces the entry.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovra::resolvers {

template <class Entry>
Entry& shortcutSlot(std::vector<Entry>& slots, const void* address) {
    // A power of two, above the patterns or rules that a wide tree's walks
    // take in turn, so that they rarely replace each other.
    constexpr std::size_t kSlots = 1024;
    if (slots.empty()) slots.resize(kSlots);
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    return slots[(bits >> 4 ^ bits >> 12) & (kSlots - 1)];
}

}  // namespace kovra::resolvers
