#pragma once

#include <cstddef>

namespace kovra_bench {

// The resident memory of this process in KiB, from /proc/self/statm (0 when
// it cannot be read).
std::size_t residentKiB();

// The heap this process has allocated and not freed, in KiB (glibc's
// mallinfo2). Unlike resident memory, it grows with what is kept even while
// memory freed earlier is being reused.
std::size_t heapInUseKiB();

// The peak resident memory of this process in KiB since it began or since
// the last resetPeakResident() (VmHWM in /proc/self/status; 0 when it cannot
// be read), and the reset itself, which tells whether it was made.
std::size_t peakResidentKiB();
bool resetPeakResident();

}  // namespace kovra_bench
