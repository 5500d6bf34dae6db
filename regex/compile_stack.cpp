#include "compile_stack.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sanitizer_builds.h"

namespace kovra::core::detail {
namespace {

// What the compilers take of the stack, measured on the deepest and longest
// patterns, with some room: std::regex per level of nesting and per term of
// an alternative, PCRE2 (and its JIT, which takes less) per level on top of
// a fixed 32 KiB. A pattern stays on the caller's stack while the larger of
// the two stays under kInlineBytes, which leaves most of a 128 KiB thread
// to the caller.
#if defined(KOVRA_ASAN)
constexpr std::size_t kRegexPerLevel = 2048;
constexpr std::size_t kRegexPerTerm = 640;
#else
constexpr std::size_t kRegexPerLevel = 640;
constexpr std::size_t kRegexPerTerm = 160;
#endif
constexpr std::size_t kRegexBase = 16 * 1024;
constexpr std::size_t kPcre2Base = 32 * 1024;
// The form that counts every pass adds a group around each repeated atom.
constexpr std::size_t kPcre2PerLevel = 2 * 700;
constexpr std::size_t kInlineBytes = 64 * 1024;

}  // namespace

bool compilesOnCallersStack(const std::string& pattern) {
    // Terms read so far in the current alternative of each open group, the
    // whole pattern first.
    std::vector<std::size_t> terms(1, 0);
    std::size_t open_terms = 0;
    // Quantifiers right after one another ("a*+" or "a{2}*"): PCRE2 reads
    // each one after the first as a group around what comes before.
    std::size_t stacked = 0;
    const auto fits = [&] {
        const std::size_t depth = terms.size();
        const std::size_t regex = kRegexBase + open_terms * kRegexPerTerm + depth * kRegexPerLevel;
        const std::size_t pcre2 = kPcre2Base + (depth + stacked) * kPcre2PerLevel;
        return std::max(regex, pcre2) <= kInlineBytes;
    };
    const auto term = [&] {
        ++terms.back();
        ++open_terms;
        stacked = 0;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;
            term();
        } else if (c == '[') {
            // To the first ']' after at least one character, escapes skipped:
            // one term, however it is read.
            for (++i; i < pattern.size() && pattern[i] != ']'; ++i)
                if (pattern[i] == '\\') ++i;
            term();
        } else if (c == '(') {
            term();
            terms.push_back(0);
        } else if (c == ')') {
            if (terms.size() > 1) {
                open_terms -= terms.back();
                terms.pop_back();
            }
            stacked = 0;
        } else if (c == '|') {
            open_terms -= terms.back();
            terms.back() = 0;
            stacked = 0;
        } else if (c == '*' || c == '+' || c == '?') {
            ++stacked;
        } else if (c == '{') {
            std::size_t end = i + 1;
            while (end < pattern.size() && ((pattern[end] >= '0' && pattern[end] <= '9') || pattern[end] == ','))
                ++end;
            if (end < pattern.size() && pattern[end] == '}') {
                i = end;
                ++stacked;
            } else {
                term();
            }
        } else {
            term();
        }
        if (!fits()) return false;
    }
    return true;
}

}  // namespace kovra::core::detail
