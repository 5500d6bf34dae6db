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

// Room kept free below the last level of a conversion, and below the entry
// of a resolver call made inside another: frames with sanitizer red zones
// are several times larger.
#ifdef KOVRA_STACK_ROOM_ASAN
constexpr std::uintptr_t kReserve = 160 * 1024;
constexpr std::uintptr_t kCallReserve = 640 * 1024;
#else
constexpr std::uintptr_t kReserve = 64 * 1024;
constexpr std::uintptr_t kCallReserve = 256 * 1024;
#endif

struct StackBounds {
    std::uintptr_t low = 0;  // the lowest address (the stack grows down); 0 when unknown
    std::uintptr_t size = 0;
};

// This thread's stack, read once per thread.
const StackBounds& stackBounds() {
    static thread_local const StackBounds bounds = [] {
        StackBounds read;
#if defined(__linux__)
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
                read.low = reinterpret_cast<std::uintptr_t>(address);
                read.size = size;
            }
            pthread_attr_destroy(&attributes);
        }
#endif
        return read;
    }();
    return bounds;
}

// Whether more than `reserve` is left below the caller's frame. A stack no
// larger than the reserve has room for nothing.
bool roomAbove(std::uintptr_t here, std::uintptr_t reserve) {
    const StackBounds& bounds = stackBounds();
    if (bounds.low == 0) return true;
    return here > bounds.low + (bounds.size < reserve ? bounds.size : reserve);
}

}  // namespace

// The frame address, not a local's: a sanitizer may keep locals elsewhere.
bool stackRoomLeft() {
    return roomAbove(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), kReserve);
}

bool stackRoomForCall(bool inside_a_call) {
    return roomAbove(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)),
                     inside_a_call ? kCallReserve : kReserve);
}

}  // namespace kovra
