#pragma once

#include <kovra/core/types.h>

namespace kovra {

// The Python face of an AnyMap: it owns its entries, and every read or write
// converts between Python objects and core values.
class Box {
public:
    Box() = default;
    explicit Box(AnyMap data) : data_(std::move(data)) {}

    AnyMap& data() { return data_; }
    const AnyMap& data() const { return data_; }

private:
    AnyMap data_;
};

}  // namespace kovra
