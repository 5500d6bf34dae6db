#pragma once

#include <atomic>
#include <cstddef>

namespace kovra::core::detail {

// What the test library (regex/testing/) sets and reads inside pattern
// matching. kovra_core neither defines nor exports it: the test library does,
// and only the tests, the benchmark and the fuzz targets link that. In every
// other program the seam is absent and matching runs as shipped.
struct RegexTestSeam {
    // Texts of at least this length skip the quick first round and run on
    // the counted form from the start.
    std::atomic<std::size_t> counted_from;
    // Patterns guardedRegexCompile has compiled, refused ones included.
    std::atomic<std::size_t> compiles;
};

}  // namespace kovra::core::detail

// Weak: its address is null where no test library is linked.
extern "C" __attribute__((weak)) kovra::core::detail::RegexTestSeam kovra_regex_test_seam;

namespace kovra::core::detail {

inline RegexTestSeam* regexTestSeam() { return &kovra_regex_test_seam; }

}  // namespace kovra::core::detail
