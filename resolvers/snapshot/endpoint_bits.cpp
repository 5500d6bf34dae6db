#include "endpoint_bits.h"

#include <utility>

namespace kovra::resolvers {

EndpointBits::EndpointBits(Table names)
    : base_(std::make_shared<const Table>(std::move(names))), size_(base_->size()) {}

EndpointBits EndpointBits::with(const std::vector<std::string>& names) const {
    EndpointBits grown = *this;
    for (const auto& name : names)
        if (!grown.find(name)) grown.added_.emplace(name, grown.size_++);
    // Folded once the layer outgrows a share of the table, so that a copy
    // costs a small part of what it holds.
    if (grown.added_.size() > 16 + grown.size_ / 8) {
        Table folded = grown.base_ ? *grown.base_ : Table();
        folded.insert(grown.added_.begin(), grown.added_.end());
        return EndpointBits(std::move(folded));
    }
    return grown;
}

}  // namespace kovra::resolvers
