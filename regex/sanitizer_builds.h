#pragma once

// KOVRA_ASAN and KOVRA_TSAN tell code built under AddressSanitizer or
// ThreadSanitizer (by GCC or clang), whose stack frames are larger and
// which must be told of every switch to another stack.

#if defined(__SANITIZE_ADDRESS__)
#  define KOVRA_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#  define KOVRA_TSAN 1
#endif
#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KOVRA_ASAN 1
#  endif
#  if __has_feature(thread_sanitizer)
#    define KOVRA_TSAN 1
#  endif
#endif
