#include <kovra/core/logging.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kovra {
namespace {

std::atomic<int> g_verbosity{static_cast<int>(Verbosity::Quiet)};
std::mutex g_verbosity_mutex;

// The exit handlers destroy the logging library's registry of loggers while
// calls may still be running on other threads (the daemon threads of a
// Python program that exits), some of them holding a logger they asked for
// earlier. Every logger made here is therefore also kept in this table, which
// is never destroyed, so that it outlives the registry; and the registry is
// used only under the exit lock, under which it is marked gone just before it
// is destroyed. After that, loggers are looked up and made here alone. (The
// registry's own lock is taken on every look-up anyway: one more adds no
// waiting.)
struct Loggers {
    std::mutex exit_lock;
    bool registry_gone = false;  // under exit_lock
    // Every logger made, in order; under exit_lock.
    std::vector<std::shared_ptr<spdlog::logger>> kept;
};

Loggers& loggers() {
    static Loggers* const table = new Loggers;
    return *table;
}

// Made after the registry, so destroyed before it.
struct RegistryWatch {
    RegistryWatch() { spdlog::details::registry::instance(); }
    ~RegistryWatch() {
        std::lock_guard<std::mutex> lock(loggers().exit_lock);
        loggers().registry_gone = true;
    }
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;
};

// The exit lock, once the registry is watched.
std::unique_lock<std::mutex> registryInUse() {
    static RegistryWatch watch;
    return std::unique_lock<std::mutex>(loggers().exit_lock);
}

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
    // The exit lock first, as getLogger takes it.
    const auto in_use = registryInUse();
    std::lock_guard<std::mutex> lock(g_verbosity_mutex);
    const int value = static_cast<int>(verbosity);
    g_verbosity.store(value);
    const auto relevel = [value](const std::shared_ptr<spdlog::logger>& logger) {
        logger->set_level(verbosityToLevel(value, logger->name()));
    };
    if (!loggers().registry_gone) {
        spdlog::apply_all(relevel);
    } else {
        for (const auto& logger : loggers().kept) relevel(logger);
    }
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
    // Look-up and creation are one step under the exit lock, which
    // setVerbosity holds too: a logger is made whole, with the verbosity of
    // the moment, before any other thread can find it.
    const auto in_use = registryInUse();
    Loggers& table = loggers();
    if (!table.registry_gone) {
        if (auto existing = spdlog::get(name)) return existing;
    } else {
        for (auto it = table.kept.rbegin(); it != table.kept.rend(); ++it)
            if ((*it)->name() == name) return *it;
    }
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    const int verbosity = g_verbosity.load();
    logger->set_level(verbosityToLevel(verbosity, name));
    logger->set_pattern(verbosityToPattern(verbosity), spdlog::pattern_time_type::local);
    if (!table.registry_gone) spdlog::register_logger(logger);
    table.kept.push_back(logger);
    return logger;
}

}  // namespace core
}  // namespace kovra
