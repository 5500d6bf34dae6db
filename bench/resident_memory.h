#pragma once

#include <cstddef>

namespace kovra_bench {

// The resident memory of this process in KiB, from /proc/self/statm (0 when
// it cannot be read).
std::size_t residentKiB();

}  // namespace kovra_bench
