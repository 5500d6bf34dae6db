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
    // Built anew in one pass: replacing in place moves the whole tail once per
    // occurrence, quadratic on long texts. The search resumes right after each
    // reference, which is right after the inserted value in the filled text.
    std::string filled;
    std::size_t copied = 0;
    while (position != std::string::npos) {
        filled.append(text_, copied, position - copied).append(value);
        copied = position + key.size() + 2;
        position = findReference(text_, key, copied);
    }
    filled.append(text_, copied, std::string::npos);
    text_ = std::move(filled);
    has_brace_ = text_.find('{') != std::string::npos;
}

}  // namespace kovra::core::detail
