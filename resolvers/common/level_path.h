#pragma once

// The path of the components a walk has matched above a segment: its parse
// rules see it as the functor context's parent. Most segments have no rule,
// so a walk hands over a path that it joins only when a rule asks for it.

#include <string>

namespace kovra::resolvers {

class LevelPath {
public:
    // A path already joined; it must outlive this object.
    explicit LevelPath(const std::string& text) : text_(&text) {}
    // A path that `join(owner)` gives on first use.
    LevelPath(const std::string& (*join)(const void* owner), const void* owner) : join_(join), owner_(owner) {}

    const std::string& text() const {
        if (!text_) text_ = &join_(owner_);
        return *text_;
    }

private:
    mutable const std::string* text_ = nullptr;
    const std::string& (*join_)(const void*) = nullptr;
    const void* owner_ = nullptr;
};

}  // namespace kovra::resolvers
