#pragma once

// The logger of the built-in functors, "kovra.functors"; internal to
// kovra_core. Its lines are rare (an entry passed over, a pattern given up
// on), so it is asked for on each use.

#include <memory>

#include <spdlog/logger.h>

#include <kovra/core/logging.h>

namespace kovra::functors::detail {

inline std::shared_ptr<spdlog::logger> functorLogger() { return core::getLogger("kovra.functors"); }

}  // namespace kovra::functors::detail
