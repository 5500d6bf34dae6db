#include "regex_guard.h"

#include "compile_stack.h"
#include "private_stack.h"
#include "test_seam.h"

namespace kovra::core {
namespace {

std::size_t digitsAt(const std::string& text, std::size_t at) {
    std::size_t count = 0;
    while (at + count < text.size() && text[at + count] >= '0' && text[at + count] <= '9') ++count;
    return count;
}

// Follows the ECMAScript scanner far enough to find the numbers it reads:
// repeat counts ({n}, {n,}, {n,m}) and back-references (\1, \12) outside brackets.
void refuseOverlongNumbers(const std::string& pattern) {
    constexpr std::size_t kMaxDigits = 9;
    bool in_bracket = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (!in_bracket && digitsAt(pattern, i + 1) > kMaxDigits)
                throw std::regex_error(std::regex_constants::error_backref);
            ++i;  // the escaped character
        } else if (in_bracket) {
            in_bracket = c != ']';
        } else if (c == '[') {
            in_bracket = true;
        } else if (c == '{') {
            std::size_t at = i + 1;
            for (int bound = 0; bound < 2; ++bound) {
                const std::size_t digits = digitsAt(pattern, at);
                if (digits > kMaxDigits) throw std::regex_error(std::regex_constants::error_badbrace);
                at += digits;
                if (bound > 0 || at >= pattern.size() || pattern[at] != ',') break;
                ++at;
            }
            i = at - 1;
        }
    }
}

}  // namespace

std::regex guardedRegexCompile(const std::string& pattern, std::regex_constants::syntax_option_type flags) {
    if (detail::RegexTestSeam* seam = detail::regexTestSeam())
        seam->compiles.fetch_add(1, std::memory_order_relaxed);
    refuseOverlongNumbers(pattern);
    if (detail::compilesOnCallersStack(pattern)) return std::regex(pattern, flags);
    // The compiler recurses per term and per level of nesting: a deep or
    // long pattern compiles on a private stack. No length is refused.
    std::regex compiled;
    detail::runOnPrivateStack([&] { compiled.assign(pattern, flags); }, pattern.size());
    return compiled;
}

}  // namespace kovra::core
