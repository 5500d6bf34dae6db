/*
 * Reads this process's memory figures from Linux /proc files and from glibc's allocator
 * statistics, all in KiB, with 0 when a file cannot be read.
 */
#include "resident_memory.h"

#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace kovra_bench {

std::size_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    // statm gives page counts, total size first and resident second; e.g. 3000 resident pages of
    // 4096 bytes give 12000 KiB.
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

std::size_t heapInUseKiB() {
    const struct mallinfo2 info = ::mallinfo2();
    // Bytes in use in the arena plus bytes in mmapped blocks.
    return (info.uordblks + info.hblkhd) / 1024;
}

std::size_t peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib;
        }
        // Skips the rest of any line whose first token is not VmHWM:.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

bool resetPeakResident() {
    // Linux resets the peak to the resident memory of now on "5".
    std::ofstream clear_refs("/proc/self/clear_refs");
    return static_cast<bool>(clear_refs << "5") && static_cast<bool>(clear_refs.flush());
}

}  // namespace kovra_bench
