#include "resident_memory.h"

#include <fstream>

#include <malloc.h>
#include <unistd.h>

namespace kovra_bench {

std::size_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

std::size_t heapInUseKiB() {
    const struct mallinfo2 info = ::mallinfo2();
    return (info.uordblks + info.hblkhd) / 1024;
}

}  // namespace kovra_bench
