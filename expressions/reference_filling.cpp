#include "reference_filling.h"

#include <utility>

namespace kovra::core::detail {
namespace {

// The position of "{" + key + "}" at or after from, without building the needle.
std::size_t findReference(const std::string& text, std::string_view key, std::size_t from) {
    std::size_t open = text.find('{', from);
    while (open != std::string::npos) {
        const std::size_t close = open + 1 + key.size();
        if (close < text.size() && text[close] == '}' && text.compare(open + 1, key.size(), key) == 0) {
            return open;
        }
        open = text.find('{', open + 1);
    }
    return std::string::npos;
}

}  // namespace

ReferenceFiller::ReferenceFiller(std::string text)
    : text_(std::move(text)), has_brace_(text_.find('{') != std::string::npos) {}

void ReferenceFiller::fill(std::string_view key, std::string_view value) {
    if (!has_brace_) return;
    std::size_t position = findReference(text_, key, 0);
    if (position == std::string::npos) return;
    while (position != std::string::npos) {
        text_.replace(position, key.size() + 2, value);
        position = findReference(text_, key, position + value.size());
    }
    has_brace_ = text_.find('{') != std::string::npos;
}

}  // namespace kovra::core::detail
