#include "stack_room.h"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace kovra {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVRA_STACK_ROOM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOVRA_STACK_ROOM_ASAN 1
#endif

// Room kept free below the last level: frames with sanitizer red zones are
// several times larger.
#ifdef KOVRA_STACK_ROOM_ASAN
constexpr std::uintptr_t kReserve = 160 * 1024;
#else
constexpr std::uintptr_t kReserve = 64 * 1024;
#endif

// The lowest usable address of this thread's stack (it grows down), read once
// per thread; 0 when unknown.
std::uintptr_t stackLimit() {
    static thread_local std::uintptr_t limit = [] {
        std::uintptr_t low = 0;
#if defined(__linux__)
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            // A stack no larger than the reserve has room for no level at all.
            if (pthread_attr_getstack(&attributes, &address, &size) == 0)
                low = reinterpret_cast<std::uintptr_t>(address) + (size < kReserve ? size : kReserve);
            pthread_attr_destroy(&attributes);
        }
#endif
        return low;
    }();
    return limit;
}

}  // namespace

bool stackRoomLeft() {
    // The frame address, not a local's: a sanitizer may keep locals elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t limit = stackLimit();
    return limit == 0 || here > limit;
}

}  // namespace kovra
