#pragma once

// Filling "{key}" references of a text from a table visited in ascending key
// order, with the rules of kovra::core::formatWithVars: every occurrence of a
// key is replaced, the search resuming after the inserted value, and keys that
// come later also search the values inserted before them. Callers walk their
// own tables (merged views included) without copying them into one map.

#include <string>
#include <string_view>

namespace kovra::core::detail {

class ReferenceFiller {
public:
    explicit ReferenceFiller(std::string text);

    // Replaces every "{key}" by value.
    void fill(std::string_view key, std::string_view value);
    // True once no '{' is left: no later key can match any more.
    bool finished() const { return !has_brace_; }
    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    bool has_brace_;
};

}  // namespace kovra::core::detail
