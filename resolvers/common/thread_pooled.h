#pragma once

// An object taken from a per-thread pool for one step and given back after
// it, so that its storage serves the next step. Steps nested in a functor
// take their own; at most `kMaxPooled` wait in the pool.

#include <cstddef>
#include <memory>
#include <vector>

namespace kovra::resolvers {

template <class T, std::size_t kMaxPooled>
class ThreadPooled {
public:
    ThreadPooled() {
        auto& pool = pool_();
        if (pool.empty()) {
            object_ = std::make_unique<T>();
        } else {
            object_ = std::move(pool.back());
            pool.pop_back();
        }
    }
    ~ThreadPooled() {
        auto& pool = pool_();
        if (pool.size() < kMaxPooled) pool.push_back(std::move(object_));
    }
    ThreadPooled(const ThreadPooled&) = delete;
    ThreadPooled& operator=(const ThreadPooled&) = delete;

    T& get() { return *object_; }

private:
    static std::vector<std::unique_ptr<T>>& pool_() {
        thread_local std::vector<std::unique_ptr<T>> pool;
        return pool;
    }
    std::unique_ptr<T> object_;
};

}  // namespace kovra::resolvers
