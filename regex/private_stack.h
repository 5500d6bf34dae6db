#pragma once

#include <cstddef>
#include <functional>

namespace kovra::core::detail {

// Runs work on a stack of its own, mapped for the call and committed only
// where touched, sized for `length` bytes of text or pattern: room for the
// compilers and matchers that recurse once per character or level of
// nesting. No thread is created; an exception thrown by the work comes out
// of this call. Work that is already on such a stack runs where it is.
void runOnPrivateStack(const std::function<void()>& work, std::size_t length);

}  // namespace kovra::core::detail
