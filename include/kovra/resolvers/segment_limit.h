#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/types.h>

namespace kovra::core {

// The items a segment limit keeps, and whether they were counted from the end.
// A count N keeps the first N items, or the last |N| when N is negative; a pair
// (start, end) is a slice whose negative bounds count from the end and which
// is clamped to the list.
template <class T>
std::pair<std::vector<T>, bool> trimList(const std::vector<T>& list,
                                         const std::optional<SegmentLimit>& limit) {
    if (!limit) return {list, false};
    // Wide arithmetic: a limit of INT_MIN must not overflow when negated.
    const long long n = static_cast<long long>(list.size());
    auto slice = [&list](long long from, long long to) {
        return std::vector<T>(list.begin() + from, list.begin() + to);
    };
    if (const int* count = std::get_if<int>(&*limit)) {
        const long long wanted = *count;
        if (wanted >= 0) return {slice(0, std::min(wanted, n)), false};
        return {slice(n - std::min(-wanted, n), n), true};
    }
    const auto& bounds = std::get<std::pair<int, int>>(*limit);
    long long start = bounds.first;
    long long end = bounds.second;
    if (start < 0) start += n;
    if (end < 0) end += n;
    start = std::clamp(start, 0LL, n);
    end = std::clamp(end, 0LL, n);
    const bool from_end = bounds.first < 0;
    if (start >= end) return {std::vector<T>(), from_end};
    return {slice(start, end), from_end};
}

extern template KOVRA_API std::pair<std::vector<std::string>, bool> trimList<std::string>(
    const std::vector<std::string>&, const std::optional<SegmentLimit>&);

}  // namespace kovra::core
