#pragma once

// Debug lines of the write's hot paths, written out of line: a function that
// writes a line only now and then keeps the formatting code (and the stack
// it takes) out of its body. A line goes exactly where the logger's own call
// takes it: to its sinks at the debug level, and to its backtrace.

#include <utility>

#include <spdlog/logger.h>

namespace kovra::resolvers {

template <class... Args>
[[gnu::noinline]] void debugLine(spdlog::logger& logger, spdlog::format_string_t<Args...> format,
                                 Args&&... args) {
    logger.debug(format, std::forward<Args>(args)...);
}

// Whether the logger takes a debug line at all, to its sinks or its
// backtrace: when it does not, the line is not made.
inline bool takesDebug(const spdlog::logger& logger) {
    return logger.should_log(spdlog::level::debug) || logger.should_backtrace();
}

}  // namespace kovra::resolvers
