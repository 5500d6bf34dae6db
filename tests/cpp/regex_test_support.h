#pragma once

// What the bounded-matching tests compare and time.

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <kovra/core/bounded_regex.h>

namespace regex_test {

// The groups of a std::regex match as bounded matching gives them.
inline std::vector<kovra::core::RegexSpan> spansOf(const std::smatch& match, const std::string& text) {
    std::vector<kovra::core::RegexSpan> spans;
    for (const auto& group : match)
        spans.push_back(group.matched ? kovra::core::RegexSpan(static_cast<int>(group.first - text.begin()),
                                                               static_cast<int>(group.second - text.begin()))
                                      : kovra::core::RegexSpan(-1, -1));
    return spans;
}

inline double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace regex_test
