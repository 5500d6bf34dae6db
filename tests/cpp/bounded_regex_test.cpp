#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <kovra/core/bounded_regex.h>

#include "regex_test_support.h"

using kovra::core::BoundedRegex;
using kovra::core::RegexEngine;
using kovra::core::RegexOutcome;
using kovra::core::RegexSpan;

using regex_test::spansOf;

namespace {

double millisecondsOf(const std::function<void()>& work) { return 1000.0 * regex_test::secondsOf(work); }

}  // namespace

// Both engines, every pattern against every text, whole and search, with and
// without icase: the same outcome and the same groups as std::regex. `pcre2`
// says which patterns PCRE2 takes; the others are the constructs where it
// parts from std::regex, which the backtracking program runs.
TEST(BoundedRegexEngineAgreement, SameMatchAndGroupsAsStdRegex) {
    struct Pattern {
        const char* text;
        bool pcre2;
    };
    const std::vector<Pattern> patterns = {
        {"", true},
        {"sh(\\d+)", true},
        {"(\\w+)_v(\\d+)\\.(exr|dpx)", true},
        {"(?:a|ab)(c|bcd)(d*)", true},
        {"(a)?(b)?\\2", true},
        {"(a)|b\\1", true},
        {"(?:(a)|b)+", true},
        {"(?=(a+))a*b\\1", false},
        {"(?!a)\\w+", true},
        {"\\bfoo\\b|\\Bo", true},
        {"^a|a$|.$", true},
        {"a{2,3}?|b{2}", true},
        {"(a?){2,3}", true},
        {"[]|[^]", true},
        {"[z\\d-]+|[a-][-b]", true},
        {"[A-z]+|[^\\W_]", true},
        {"[\\b\\]]|[\\cA]", true},
        {"\\cA\\Q\\Z\\z\\e", true},
        {"\\x41\\u0141|\\u00e9", true},
        {"\\0|\\n|\\r|\\t", true},
        {"[\\x80-\\xff]+", true},
        {"(a+)+$", true},
        {"a*?b+?c??", true},
        {"(a|)(a|)(a|)(a|)a*?aa", true},
        // Plain texts, which match without running an engine.
        {"a", true},
        {"AB", true},
        {"sh010", true},
        {"Comp-v2_A", true},
        // Where the engines can differ.
        {"(a*)*", false},
        {"(a|)+b", false},
        {"a*+", false},
        {"(?=^a)a", false},
        {"(?=a\\b)a", false},
        {"(?:(?=(a))x|a)", false},
        {"(a*)*\\1b", false},
        // POSIX classes in brackets are byte sets like any other.
        {"[[:alpha:]]+", true},
        {"[[:upper:][.hyphen.]]|[[=a=]_]", true},
    };
    const std::vector<std::string> texts = {
        "",       "a",      "aa",    "ab",   "AB",         "abc",  "abcd",      "aab", "a\n",
        "\r",     "sh010",  "SH7",   "foo",  "foo bar",    "fooo", "\xc3\xa9",  "A\x01",
        "shot_v012.exr",    "aaaa!", "bb",   std::string(1, '\0'), "\n",        "A\x41\x41",
        "-z",     "[",      "\b",    "]",    "AQZze",      "aaab", "_",         "\xff",
        "AAAAa-\ba",
        "Comp-v2_A", "comp-V2_a", "Comp-v2_", "Comp-v2_AA", "SH010", "sh0100", "@", "[a",
    };
    for (const auto& pattern : patterns) {
        const BoundedRegex bounded(pattern.text);
        EXPECT_EQ(bounded.engine(), pattern.pcre2 ? RegexEngine::Pcre2 : RegexEngine::Backtracking) << pattern.text;
        EXPECT_TRUE(bounded.bounded()) << pattern.text;
        EXPECT_EQ(bounded.groupCount(), bounded.regex().mark_count() + 1) << pattern.text;
        regex_test::expectSameAsStdRegex(pattern.text, texts);
    }
}

TEST(BoundedRegexEngineAgreement, RefusesWhatStdRegexRefusesWithItsText) {
    for (const char* pattern : {"(", "[a", "a{2,1}", "\\1(a)", "*a", "(?<n>a)", "(?i)a", "a{99999999999}"}) {
        std::string expected = "accepted";
        try {
            std::regex check(pattern);
        } catch (const std::regex_error& error) {
            expected = error.what();
        }
        std::string got = "accepted";
        try {
            BoundedRegex compiled(pattern);
        } catch (const std::regex_error& error) {
            got = error.what();
        }
        EXPECT_NE(got, "accepted") << pattern;
        if (std::string(pattern) != "a{99999999999}") {
            EXPECT_EQ(got, expected) << pattern;
        }
    }
}

// Nested quantifiers over a text that almost matches take exponential time on
// a backtracking engine: the bound gives up on them quickly.
TEST(BoundedRegexRunawayPatterns, GiveUpWithinTheBound) {
    const std::string forty = std::string(40, 'a') + "!";
    for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(?:a+){2,}$", "(\\w+\\w*)+\\d", "(.*a){12}$", "(a|a)+$"}) {
        const BoundedRegex bounded(pattern, std::regex::ECMAScript | std::regex::icase);
        ASSERT_EQ(bounded.engine(), RegexEngine::Pcre2) << pattern;
        RegexOutcome outcome = RegexOutcome::Match;
        const double ms = millisecondsOf([&] { outcome = bounded.match(forty); });
        EXPECT_EQ(outcome, RegexOutcome::LimitExceeded) << pattern;
        EXPECT_LT(ms, 100.0) << pattern;
        EXPECT_EQ(bounded.search(forty), RegexOutcome::LimitExceeded) << pattern;
    }
    // Loops over what can match the empty text run on the backtracking
    // program, under a bound of its own.
    for (const char* pattern : {"(a*)*$", "(a|)+$", "(?:a?b?)+$"}) {
        const BoundedRegex nested(pattern);
        ASSERT_EQ(nested.engine(), RegexEngine::Backtracking) << pattern;
        RegexOutcome outcome = RegexOutcome::Match;
        const double ms = millisecondsOf([&] { outcome = nested.match(forty); });
        EXPECT_NE(outcome, RegexOutcome::Match) << pattern;
        EXPECT_LT(ms, 100.0) << pattern;
    }
    // A sound pattern on the same text is untouched by the bound.
    EXPECT_EQ(BoundedRegex("(a+)!").match(forty), RegexOutcome::Match);
    EXPECT_STREQ(kovra::core::describeRegexOutcome(RegexOutcome::LimitExceeded), "match limit exceeded");
}

// Texts far beyond 64 KiB match as short ones do, groups included; a pattern
// that needs the backtracking program says why it gives up.
TEST(BoundedRegexHugeTexts, MatchLikeShortOnes) {
    const std::string mebibyte(1 << 20, 'a');
    std::vector<RegexSpan> spans;
    EXPECT_EQ(BoundedRegex("(.*)_v(\\d+)").match(mebibyte + "_v12", &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, (std::vector<RegexSpan>{{0, (1 << 20) + 4}, {0, 1 << 20}, {(1 << 20) + 2, (1 << 20) + 4}}));
    EXPECT_EQ(BoundedRegex("(a|b)*").match(mebibyte, &spans), RegexOutcome::Match);
    EXPECT_EQ(spans[1], RegexSpan((1 << 20) - 1, 1 << 20));
    EXPECT_EQ(BoundedRegex("[a-z]+").match(mebibyte), RegexOutcome::Match);
    EXPECT_EQ(BoundedRegex("x").search(mebibyte + "x", &spans), RegexOutcome::Match);
    EXPECT_EQ(spans[0], RegexSpan(1 << 20, (1 << 20) + 1));

    const BoundedRegex unbounded("(a*)*");
    ASSERT_EQ(unbounded.engine(), RegexEngine::Backtracking);
    EXPECT_EQ(unbounded.match(mebibyte), RegexOutcome::TextTooLong);
    EXPECT_EQ(unbounded.match("aaa"), RegexOutcome::Match);
    EXPECT_STREQ(kovra::core::describeRegexOutcome(RegexOutcome::TextTooLong), "text too long for this pattern");
}

// Groups inside a negative lookahead that failed keep, in std::regex, what
// they took on the way: the backtracking program keeps them too.
TEST(BoundedRegexFuzzFindings, GroupsInsideAFailedNegativeLookahead) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"(a|)(a|)(?!(a|)A)", "aaaAa\nbb"}, {"(?!(a)b)a", "ab a"}, {"x(?!(y)|z)", "xy xz xw"}};
    for (const auto& [pattern, text] : cases) {
        const std::string subject = text;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(subject, match, std::regex(pattern))) << pattern;
        std::vector<RegexSpan> spans;
        ASSERT_EQ(BoundedRegex(pattern).search(subject, &spans), RegexOutcome::Match) << pattern;
        EXPECT_EQ(spans, spansOf(match, subject)) << pattern;
    }
    // Without a group inside, PCRE2 keeps the pattern.
    EXPECT_EQ(BoundedRegex("x(?!y|z)").engine(), RegexEngine::Pcre2);
}
