#include <kovra/core/logging.h>

#include <atomic>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kovra {
namespace {

std::atomic<int> g_verbosity{static_cast<int>(Verbosity::Quiet)};
std::mutex g_verbosity_mutex;

bool isExpressionLogger(const std::string& name) {
    return name == "kovra.expression_parser" || name == "kovra.expression_evaluator";
}

spdlog::level::level_enum verbosityToLevel(int verbosity, const std::string& name) {
    const bool quieter = isExpressionLogger(name);
    switch (verbosity) {
    case 1: return quieter ? spdlog::level::warn : spdlog::level::info;
    case 2: return quieter ? spdlog::level::info : spdlog::level::debug;
    case 3: return spdlog::level::debug;
    case 4: return spdlog::level::trace;
    default: return spdlog::level::off;
    }
}

const char* verbosityToPattern(int verbosity) {
    if (verbosity >= 4) return "%n:%l: %v";
    if (verbosity >= 2) return "%l: %v";
    return "%v";
}

}  // namespace

void setVerbosity(Verbosity verbosity) {
    std::lock_guard<std::mutex> lock(g_verbosity_mutex);
    const int value = static_cast<int>(verbosity);
    g_verbosity.store(value);
    spdlog::apply_all([value](const std::shared_ptr<spdlog::logger>& logger) {
        logger->set_level(verbosityToLevel(value, logger->name()));
    });
}

void setVerbosity(int verbosity) {
    if (verbosity < 0 || verbosity > 4) return;
    setVerbosity(static_cast<Verbosity>(verbosity));
}

Verbosity getVerbosity() {
    std::lock_guard<std::mutex> lock(g_verbosity_mutex);
    return static_cast<Verbosity>(g_verbosity.load());
}

namespace core {

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    // Made whole before it is registered, so that no other thread finds it
    // with spdlog's default level and format; under the verbosity lock, so
    // that a verbosity set meanwhile either is read here or reaches it.
    std::lock_guard<std::mutex> lock(g_verbosity_mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    const int verbosity = g_verbosity.load();
    logger->set_level(verbosityToLevel(verbosity, name));
    logger->set_pattern(verbosityToPattern(verbosity), spdlog::pattern_time_type::local);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace core
}  // namespace kovra
