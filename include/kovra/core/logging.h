#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include <kovra/core/enums.h>
#include <kovra/core/export.h>

namespace kovra {

KOVRA_API void setVerbosity(Verbosity verbosity);
// Forwards 0 to 4; any other value is ignored.
KOVRA_API void setVerbosity(int verbosity);
KOVRA_API Verbosity getVerbosity();

namespace core {

// The named logger of a component, created on first use with the level and
// pattern of the verbosity at that moment. Callers ask for it on every use.
KOVRA_API std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

}  // namespace core
}  // namespace kovra
