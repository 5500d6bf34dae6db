/*
 * Defines the test seam and runs std::regex without a bound, for comparison. Each public entry
 * packs its arguments into a Request. run then matches on the caller's stack for short texts, or
 * on a private stack given the text's length for longer ones. It refuses texts past
 * kMaxRegexInput.
 */
#include "regex_testing.h"

#include "../private_stack.h"
#include "../test_seam.h"

// The seam the core reads: defined here, and so present only in the
// programs that link this library.
extern "C" {
// counted_from starts at kCountedFormFrom, so linking this library changes nothing until a test
// sets it; compiles starts at zero.
__attribute__((visibility("default"))) kovra::core::detail::RegexTestSeam kovra_regex_test_seam = {
    {kovra::core::detail::kCountedFormFrom}, {0}};
}

namespace kovra::core {
namespace {

// Inputs up to this length match on the caller's stack; measured worst cases
// stay far below a typical thread stack even under AddressSanitizer.
constexpr std::size_t kInlineLimit = 1024;

struct Request {
    const std::string* text;
    std::smatch* match;
    const std::regex* re;
    std::regex_constants::match_flag_type flags;
    bool search;
};

bool runDirect(const Request& request) {
    std::smatch scratch;
    // Callers that want only the yes-or-no answer pass no match, and a local one takes the groups
    // instead.
    std::smatch& m = request.match ? *request.match : scratch;
    return request.search ? std::regex_search(*request.text, m, *request.re, request.flags)
                          : std::regex_match(*request.text, m, *request.re, request.flags);
}

bool run(const Request& request) {
    if (request.text->size() <= kInlineLimit) return runDirect(request);
    // Checked after the inline case, so a text of 1024 bytes or fewer never throws. Texts of 1025
    // to 65536 bytes go to the private stack.
    if (request.text->size() > kMaxRegexInput) throw std::regex_error(std::regex_constants::error_complexity);
    bool result = false;
    // The lambda writes result by reference, so the answer reaches the caller once
    // runOnPrivateStack returns.
    detail::runOnPrivateStack([&] { result = runDirect(request); }, request.text->size());
    return result;
}

}  // namespace

std::size_t guardedRegexCompileCount() { return kovra_regex_test_seam.compiles.load(std::memory_order_relaxed); }

void setBoundedRegexCountedFrom(std::size_t length) {
    kovra_regex_test_seam.counted_from.store(length, std::memory_order_relaxed);
}

bool guardedRegexSearch(const std::string& text, std::smatch& match, const std::regex& re,
                        std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, true});
}

bool guardedRegexSearch(const std::string& text, const std::regex& re, std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, true});
}

bool guardedRegexMatch(const std::string& text, std::smatch& match, const std::regex& re,
                       std::regex_constants::match_flag_type flags) {
    return run(Request{&text, &match, &re, flags, false});
}

bool guardedRegexMatch(const std::string& text, const std::regex& re, std::regex_constants::match_flag_type flags) {
    return run(Request{&text, nullptr, &re, flags, false});
}

}  // namespace kovra::core
