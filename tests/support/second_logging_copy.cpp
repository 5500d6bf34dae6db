// Stands for any other module in the process that carries its own copy of the
// logging library.
#include "second_logging_copy.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

bool secondCopySeesLogger(const char* name) { return spdlog::get(name) != nullptr; }

void* secondCopyCreatesLogger(const char* name) { return spdlog::stdout_color_mt(name).get(); }
