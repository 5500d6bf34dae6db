#include "regex_guard.h"

#include <algorithm>
#include <atomic>
#include <locale>
#include <mutex>
#include <vector>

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

// libstdc++'s ctype<char> narrows one character through a table that it
// fills an entry at a time, at the entry's first use and without a lock, and
// the pattern compiler narrows every character of a pattern: two threads that
// compile patterns with a character new to the process write one entry at
// once. Narrowing a whole range fills the whole table; done once for each
// facet, under a lock and before any compile with it, it leaves compiles
// only reading the table. Never destroyed: compiles may run at exit.
void fillNarrowTable(const std::locale& locale) {
    const auto* const ctype = &std::use_facet<std::ctype<char>>(locale);
    static std::atomic<const void*> last{nullptr};
    if (last.load(std::memory_order_acquire) == ctype) return;
    static std::mutex& mutex = *new std::mutex;
    static auto& filled = *new std::vector<const void*>;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(filled.begin(), filled.end(), ctype) == filled.end()) {
        char from[256];
        char to[256];
        for (int c = 0; c < 256; ++c) from[c] = static_cast<char>(c);
        ctype->narrow(from, from + 256, '\0', to);
        filled.push_back(ctype);
    }
    last.store(ctype, std::memory_order_release);
}

}  // namespace

std::regex guardedRegexCompile(const std::string& pattern, std::regex_constants::syntax_option_type flags) {
    if (detail::RegexTestSeam* seam = detail::regexTestSeam())
        seam->compiles.fetch_add(1, std::memory_order_relaxed);
    refuseOverlongNumbers(pattern);
    // std::regex compiles in the global locale of the moment.
    fillNarrowTable(std::locale());
    if (detail::compilesOnCallersStack(pattern)) return std::regex(pattern, flags);
    // The compiler recurses per term and per level of nesting: a deep or
    // long pattern compiles on a private stack. No length is refused.
    std::regex compiled;
    detail::runOnPrivateStack([&] { compiled.assign(pattern, flags); }, pattern.size());
    return compiled;
}

}  // namespace kovra::core
