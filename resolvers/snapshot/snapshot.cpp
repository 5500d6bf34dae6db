/*
 * Looks up a compiled segment's branch by key, and turns a list of requested endpoint names into a
 * bit mask over the tree's endpoint table.
 */
#include "snapshot.h"

#include <cstring>

namespace kovra::resolvers {

const CompiledBranch* CompiledSegment::branch(const std::string& key) const {
    // Linear scan that returns the first match; the key "" finds the default children.
    for (const auto& entry : branches)
        if (entry.key == key) return &entry;
    return nullptr;
}

EndpointMask requestedEndpoints(const CompiledTree& tree, const std::vector<std::string>& requested) {
    EndpointMask mask;
    requestedEndpointsInto(tree, requested, mask);
    return mask;
}

void requestedEndpointsInto(const CompiledTree& tree, const std::vector<std::string>& requested,
                            EndpointMask& mask) {
    const auto& bits = *tree.endpoint_bits;
    // One 64-bit word per started block of names, all cleared first: 65 names give 2 words.
    mask.assign((bits.size() + 63) / 64, 0);
    const auto add = [&](const std::string& name) {
        if (const std::size_t* bit = bits.find(name)) setEndpointBit(mask, *bit);
    };
    for (const auto& name : requested) {
        add(name);
        // Most names hold no dot.
        if (!std::memchr(name.data(), '.', name.size())) continue;
        // Example: "a.b.c" sets the bits of "a.b.c" and of "c". A name ending in a dot adds
        // nothing past itself.
        const auto dot = name.rfind('.');
        // The table is keyed by std::string: the last part's look-up needs one.
        if (dot + 1 < name.size()) add(name.substr(dot + 1));
    }
}

}  // namespace kovra::resolvers
