#pragma once

// What snapshots share by a text key (compiled patterns, parsed graphs): each
// value is held by the snapshots that use it and freed with the last of them.
// An entry whose value is freed is swept out once the table has doubled
// since the last sweep, so the table stays in proportion to what is held.
// Safe to use from several threads at once.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace kovra::resolvers {

template <class T>
class SharedTable {
public:
    std::shared_ptr<const T> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : found->second.lock();
    }

    // The value kept under the key: `made`, unless another thread kept one first.
    std::shared_ptr<const T> keep(std::string key, std::shared_ptr<const T> made) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& entry = entries_[std::move(key)];
        if (auto kept = entry.lock()) return kept;
        entry = made;
        if (entries_.size() >= 2 * swept_size_) {
            for (auto it = entries_.begin(); it != entries_.end();)
                it = it->second.expired() ? entries_.erase(it) : std::next(it);
            swept_size_ = std::max<std::size_t>(entries_.size(), kFirstSweep);
        }
        return made;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    static constexpr std::size_t kFirstSweep = 64;
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<const T>> entries_;
    std::size_t swept_size_ = kFirstSweep;
};

}  // namespace kovra::resolvers
