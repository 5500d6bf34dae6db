#pragma once

// The resolver's two loggers, asked for once per process. getLogger makes a
// logger on its first request and the core never drops one, so the logger of
// the first request is the one every later request would return; holding on
// to it keeps the logging registry's lock and reference counts off the
// per-component path (the caller checks should_log before formatting).

#include <spdlog/logger.h>

#include <kovra/core/logging.h>

namespace kovra::resolvers {

// "kovra.generic_resolver": entry points.
inline spdlog::logger& entryLogger() {
    static spdlog::logger& logger = *core::getLogger("kovra.generic_resolver");
    return logger;
}

// "kovra.resolver": the decisions of walking and writing.
inline spdlog::logger& walkLogger() {
    static spdlog::logger& logger = *core::getLogger("kovra.resolver");
    return logger;
}

}  // namespace kovra::resolvers
