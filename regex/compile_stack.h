#pragma once

#include <string>

namespace kovra::core::detail {

// Whether the pattern compiles on the caller's stack: true when std::regex,
// PCRE2 and its JIT together need no more of it than a short pattern does.
// Every one of them recurses once per level of nesting, and std::regex once
// per term of an alternative as well, so a deep or long pattern (a few
// hundred bytes may be enough) would exhaust a small thread's stack; such a
// pattern compiles on a private stack instead. Read without recursion,
// before any compiler sees the pattern.
bool compilesOnCallersStack(const std::string& pattern);

}  // namespace kovra::core::detail
