#include "testing/regex_testing.h"

#include <atomic>
#include <functional>

#include "compile_stack.h"
#include "private_stack.h"

namespace kovra::core {
namespace {

// Inputs up to this length match on the caller's stack; measured worst cases
// stay far below a typical thread stack even under AddressSanitizer.
constexpr std::size_t kInlineLimit = 1024;
std::atomic<std::size_t> compile_count{0};

struct Request {
    const std::string* text;
    std::smatch* match;
    const std::regex* re;
    std::regex_constants::match_flag_type flags;
    bool search;
};

bool runDirect(const Request& request) {
    std::smatch scratch;
    std::smatch& m = request.match ? *request.match : scratch;
    return request.search ? std::regex_search(*request.text, m, *request.re, request.flags)
                          : std::regex_match(*request.text, m, *request.re, request.flags);
}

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

bool run(const Request& request) {
    if (request.text->size() <= kInlineLimit) return runDirect(request);
    if (request.text->size() > kMaxRegexInput)
        throw std::regex_error(std::regex_constants::error_complexity);
    bool result = false;
    detail::runOnPrivateStack([&] { result = runDirect(request); }, request.text->size());
    return result;
}

}  // namespace

bool guardedRegexSearch(const std::string& text, std::smatch& match, const std::regex& re,
                        std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, true});
}

bool guardedRegexSearch(const std::string& text, const std::regex& re,
                        std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, true});
}

bool guardedRegexMatch(const std::string& text, std::smatch& match, const std::regex& re,
                       std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, false});
}

bool guardedRegexMatch(const std::string& text, const std::regex& re,
                       std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, false});
}

std::regex guardedRegexCompile(const std::string& pattern,
                               std::regex_constants::syntax_option_type flags) {
    compile_count.fetch_add(1, std::memory_order_relaxed);
    refuseOverlongNumbers(pattern);
    if (detail::compilesOnCallersStack(pattern)) return std::regex(pattern, flags);
    // The compiler recurses per term and per level of nesting: a deep or
    // long pattern compiles on a private stack. No length is refused.
    std::regex compiled;
    detail::runOnPrivateStack([&] { compiled.assign(pattern, flags); }, pattern.size());
    return compiled;
}

std::size_t guardedRegexCompileCount() { return compile_count.load(std::memory_order_relaxed); }

}  // namespace kovra::core
