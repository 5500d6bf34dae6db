// Differential target: every pattern must find the same match and the same
// groups as std::regex, in both forms the bounded engine runs it in (the
// quick one for short texts, the counted one for long ones), and must refuse
// exactly the patterns std::regex refuses, with the same error text.
// std::regex is the judge on short texts only (it has no bound of its own),
// and not where libstdc++ parts from ECMAScript, on purpose, and the bounded
// engine gives ECMAScript's answer: a capturing group, '^', '\b' or '\B'
// inside a lookahead. Those patterns are skipped. The bounded engine may also
// refuse as too complex a pattern that std::regex compiles, but only past the
// bounds docs/schemas.md states (mayBeRefusedAsComplex); the refusal of any
// other pattern is a fault.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <kovra/regex/bounded_regex.h>

#include "regex_testing.h"

namespace {

// Pieces of pattern that reach the constructs where the engines could part:
// escapes read differently, classes, anchors, lookaheads, back-references,
// stacked and lazy quantifiers, empty loops.
const char* const kPieces[] = {
    "a",    "b",     "A",     "B",      "_",      "-",     " ",     ".",      "\\d",   "\\D",
    "\\w",  "\\W",   "\\s",   "\\S",    "\\b",    "\\B",   "[ab]",  "[^a]",   "[a-c]", "[]",
    "[^]",  "[\\d-]", "[-a]", "[a-]",   "[\\b]",  "[A-z]", "[\\w]", "[^\\W]", "(",     ")",
    "(?:",  "(?=",   "(?!",   "|",      "*",      "+",     "?",     "{2}",    "{1,3}", "{0,}",
    "{0,1}", "*?",   "+?",    "??",     "{1,2}?", "^",     "$",     "\\1",    "\\2",   "\\x41",
    "\\u0061", "\\cA", "\\c", "\\Q",    "\\Z",    "\\z",   "\\A",   "\\0",    "\n",    "\r",
    "\\n",  "\\r",   "\\t",   "\\f",    "\\v",    "\\e",   "\\a",   "\\k",    "\\p",   "\\-",
    "\\.",  "\\*",   "\\]",   "]",      "}",      "{",     "\\xc3", "\xc3",   "\\u0141", "[\\x80-\\xff]",
    "(a|)", "(a*)",  "(|b)",  "(?:a?)", "[.]",    "[\\]]", "[\\\\]", "\\\\",  "\x01",  "\\u00e9",
    "[[:alpha:]]", "[^[:space:]]", "[[:upper:]_]", "[[:digit:]a]", "[[=a=]]", "[[.hyphen.]]", "[[:w:]-]",
    "(?=^",  "(?!^",  "(?=\\b", "(?!\\B", "(?=(a)", "(?!(a|)", "(?=(a))", "(|a)*", "(a?)*?", "(?:a*)+",
};

const char kTextAlphabet[] = {'a', 'b', 'A', 'B', '_', '-', ' ', '\n', '\r', '0', '9', '\xc3',
                              '\xe9', 'z', 'Z', '\t', '.', '\\', '\0', 'Q', '\b'};

std::string escaped(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

// Whether the pattern holds, inside a lookahead, a capturing group or an
// anchor that std::regex reads otherwise than ECMAScript.
bool partsFromEcmaScript(const std::string& pattern) {
    // Open parentheses, each marked when it is a lookahead or inside one.
    std::vector<bool> looking;
    bool in_bracket = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const bool inside = !looking.empty() && looking.back();
        if (c == '\\') {
            if (i + 1 < pattern.size() && (pattern[i + 1] == 'b' || pattern[i + 1] == 'B') && inside && !in_bracket)
                return true;
            ++i;
        } else if (in_bracket) {
            in_bracket = c != ']';
        } else if (c == '[') {
            in_bracket = true;
        } else if (c == '(') {
            const bool lookahead =
                i + 2 < pattern.size() && pattern[i + 1] == '?' && (pattern[i + 2] == '=' || pattern[i + 2] == '!');
            const bool capturing = i + 1 >= pattern.size() || pattern[i + 1] != '?';
            if (inside && capturing) return true;
            looking.push_back(inside || lookahead);
        } else if (c == ')') {
            if (!looking.empty()) looking.pop_back();
        } else if (c == '^' && inside) {
            return true;
        }
    }
    return false;
}

// The bounds past which docs/schemas.md lets the bounded engine refuse a
// pattern that std::regex compiles (error_complexity): written out, with each
// repeated group copied as often as it may repeat (its upper count, or its
// lower count and one more when unbounded; nested repeats multiply), the
// pattern is longer than 1,900 characters; or a range of counts {m,n} has an
// upper count above 65,535; or groups and lookaheads nest more than 250 deep.
// The pattern is one std::regex compiled, so its braces are counts.
bool mayBeRefusedAsComplex(const std::string& pattern) {
    constexpr double kWrittenOutLength = 1900;
    constexpr unsigned long long kLargestRangeCount = 65535;
    constexpr std::size_t kDeepestNesting = 250;
    // Per open group: the written-out length of what it holds so far, and of
    // its last item, which a quantifier repeats.
    struct Level {
        double length = 0;
        double last = 0;
        // The last item is a group, or a quantified item: a quantifier on it
        // copies it. A quantifier on a single atom only adds its own text.
        bool last_copied = false;
    };
    std::vector<Level> levels(1);
    const auto item = [&](double length, bool copied) {
        levels.back().length += length;
        levels.back().last = length;
        levels.back().last_copied = copied;
    };
    const auto count = [&](std::size_t& i) {
        unsigned long long value = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') value = value * 10 + (pattern[i++] - '0');
        return value;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const std::size_t start = i;
        if (c == '\\') {
            i = std::min(i + 2, pattern.size());
            item(2, false);
        } else if (c == '[') {
            // To the closing ']', past escapes and "[:alpha:]", "[=a=]", "[.a.]".
            for (++i; i < pattern.size() && pattern[i] != ']'; ++i) {
                if (pattern[i] == '\\') {
                    ++i;
                } else if (pattern[i] == '[' && i + 1 < pattern.size() &&
                           (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
                    const std::size_t end = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
                    i = end == std::string::npos ? pattern.size() : end + 1;
                }
            }
            i = std::min(i + 1, pattern.size());
            item(static_cast<double>(i - start), false);
        } else if (c == '(') {
            const bool marked = i + 1 < pattern.size() && pattern[i + 1] == '?';
            i += marked ? 3 : 1;
            levels.emplace_back();
            levels.back().length = marked ? 3 : 1;
            if (levels.size() - 1 > kDeepestNesting) return true;
        } else if (c == ')' && levels.size() > 1) {
            ++i;
            const double length = levels.back().length + 1;
            levels.pop_back();
            item(length, true);
        } else if (c == '*' || c == '+' || c == '?' || c == '{') {
            double copies = 1;
            ++i;
            if (c == '{') {
                const unsigned long long low = count(i);
                unsigned long long high = low;
                bool unbounded = false;
                if (i < pattern.size() && pattern[i] == ',') {
                    ++i;
                    unbounded = i < pattern.size() && pattern[i] == '}';
                    if (!unbounded) high = count(i);
                }
                ++i;  // the '}'
                if (!unbounded && high != low && high > kLargestRangeCount) return true;
                copies = unbounded ? static_cast<double>(low) + 1 : std::max(1.0, static_cast<double>(high));
            }
            if (i < pattern.size() && pattern[i] == '?') ++i;  // lazy
            Level& level = levels.back();
            if (level.last_copied) {
                level.length += level.last * (copies - 1);
                level.last *= copies;
            } else {
                const double text = static_cast<double>(i - start);
                level.length += text;
                level.last += text;
                level.last_copied = true;
            }
        } else {
            ++i;
            item(1, false);
        }
    }
    double length = 0;
    for (const Level& level : levels) length += level.length;
    return length > kWrittenOutLength;
}

[[noreturn]] void disagree(const std::string& pattern, bool icase, const std::string& text,
                           const char* what) {
    std::fprintf(stderr, "engines disagree (%s): pattern '%s'%s text '%s'\n", what,
                 escaped(pattern).c_str(), icase ? " icase" : "", escaped(text).c_str());
    std::abort();
}

std::vector<kovra::core::RegexSpan> judgeSpans(const std::smatch& match, const std::string& text) {
    std::vector<kovra::core::RegexSpan> spans;
    for (std::size_t n = 0; n < match.size(); ++n) {
        if (!match[n].matched)
            spans.emplace_back(-1, -1);
        else
            spans.emplace_back(static_cast<int>(match[n].first - text.begin()),
                               static_cast<int>(match[n].second - text.begin()));
    }
    return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool icase = input.ConsumeBool();
    const bool raw = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    std::string pattern;
    if (raw) {
        pattern = input.ConsumeRandomLengthString(24);
    } else {
        const int pieces = input.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < pieces; ++i)
            pattern += kPieces[input.ConsumeIntegralInRange<std::size_t>(
                0, sizeof kPieces / sizeof kPieces[0] - 1)];
    }
    // std::regex, the judge, has no bound of its own: nested quantifiers
    // over long texts would time the target out, not test it.
    // Stacked quantifiers ("(a|)***") over an empty loop are exponential in it
    // even on three characters.
    int quantifiers = 0;
    bool stacked = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const bool quantifier = c == '*' || c == '+' || c == '?' || c == '{';
        quantifiers += quantifier;
        if (i > 0 && (c == '*' || c == '+' || c == '{')) {
            const char before = pattern[i - 1];
            stacked = stacked || before == '*' || before == '+' || before == '?' || before == '}';
        }
    }
    if (quantifiers > 3 || stacked) return 0;
    // A count or back-reference of more than nine digits overflows the
    // judge's own reading of it (undefined behaviour); the bounded engine
    // refuses such patterns on purpose.
    std::size_t digits = 0;
    for (const char c : pattern) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 9) return 0;
    }
    if (partsFromEcmaScript(pattern)) return 0;
    if (std::getenv("REGEX_ENGINES_SHOW")) std::fprintf(stderr, "pattern '%s'\n", escaped(pattern).c_str());
    auto flags = std::regex_constants::ECMAScript;
    if (icase) flags |= std::regex_constants::icase;

    std::string judge_error;
    std::regex judge;
    try {
        judge = std::regex(pattern, flags);
    } catch (const std::regex_error& error) {
        judge_error = error.what();
    }
    std::string bounded_error;
    bool refused_as_complex = false;
    std::optional<kovra::core::BoundedRegex> bounded;
    try {
        bounded.emplace(pattern, flags);
    } catch (const std::regex_error& error) {
        bounded_error = error.what();
        refused_as_complex = error.code() == std::regex_constants::error_complexity;
    }
    if (judge_error.empty() && refused_as_complex) {
        if (!mayBeRefusedAsComplex(pattern)) disagree(pattern, icase, "", "refused as too complex");
        return 0;
    }
    if (judge_error != bounded_error) disagree(pattern, icase, "", "compile");
    if (!bounded) return 0;

    for (int round = 0; round < 4 && input.remaining_bytes() > 0; ++round) {
        std::string text;
        const int length = input.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < length; ++i)
            text += kTextAlphabet[input.ConsumeIntegralInRange<std::size_t>(0, sizeof kTextAlphabet - 1)];
        for (const bool whole : {true, false}) {
            std::smatch match;
            const bool expected =
                whole ? std::regex_match(text, match, judge) : std::regex_search(text, match, judge);
            for (const bool counted : {false, true}) {
                // Texts here are short: the quick form starts them unless told otherwise.
                kovra::core::setBoundedRegexCountedFrom(counted ? 0 : kovra::core::detail::kCountedFormFrom);
                std::vector<kovra::core::RegexSpan> spans;
                const auto outcome = whole ? bounded->match(text, &spans) : bounded->search(text, &spans);
                if (outcome == kovra::core::RegexOutcome::LimitExceeded) continue;
                const char* what = whole ? (counted ? "counted match" : "match")
                                         : (counted ? "counted search" : "search");
                if ((outcome == kovra::core::RegexOutcome::Match) != expected) disagree(pattern, icase, text, what);
                if (expected && spans != judgeSpans(match, text)) disagree(pattern, icase, text, what);
            }
        }
    }
    return 0;
}
