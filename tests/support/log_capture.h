#pragma once

#include <gtest/gtest.h>

#include <string>

#include <kovra/core/logging.h>

// Captures what loggers write to standard output while it lives, and puts the
// verbosity back to Quiet afterwards.
class LogCapture {
public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture() {
        if (!taken_) ::testing::internal::GetCapturedStdout();
        kovra::setVerbosity(kovra::Verbosity::Quiet);
    }
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};
