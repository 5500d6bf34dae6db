#pragma once

// Helpers of the schema loader tests: temporary schema folders, a scoped
// KOVRA_SCHEMA_PATH and a capture of the log lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <kovra/core/logging.h>
#include <kovra/core/registry.h>
#include <kovra/loader/file_schema_loader.h>

namespace loader_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("kovra_loader_" + std::to_string(seed()) + "_" +
                                             std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes text to a file below the directory, creating folders on the way.
    std::string write(const std::string& relative, const std::string& text) const {
        const fs::path file = path_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file.string();
    }

private:
    fs::path path_;
};

// Sets (or, given nothing, unsets) an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Raises the verbosity to Trace and captures standard output while it lives.
class Logs {
public:
    Logs() {
        kovra::setVerbosity(kovra::Verbosity::Trace);
        ::testing::internal::CaptureStdout();
    }
    ~Logs() {
        if (!taken_) ::testing::internal::GetCapturedStdout();
        kovra::setVerbosity(kovra::Verbosity::Quiet);
    }
    Logs(const Logs&) = delete;
    Logs& operator=(const Logs&) = delete;

    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

// A schema folder on KOVRA_SCHEMA_PATH, a registry of its own and a loader
// bound to it.
class LoaderTest : public ::testing::Test {
protected:
    LoaderTest() : env_("KOVRA_SCHEMA_PATH", dir.str()), registry(uniqueName()), loader(registry) {}

    std::string write(const std::string& relative, const std::string& text) const {
        return dir.write(relative, text);
    }

    TempDir dir;

private:
    static std::string uniqueName() {
        static int counter = 0;
        return "loader_test_" + std::to_string(++counter);
    }
    ScopedEnv env_;

protected:
    kovra::core::Registry registry;
    kovra::core::FileSchemaLoader loader;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How many times `part` stands in `text`, overlapping ones counted.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace loader_test
