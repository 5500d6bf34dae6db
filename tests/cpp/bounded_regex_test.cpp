#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <kovra/regex/bounded_regex.h>

#include "regex_test_support.h"

using kovra::core::BoundedRegex;
using kovra::core::RegexOutcome;
using kovra::core::RegexSpan;

// Every pattern against every text, whole and search, with and without icase:
// the same outcome and the same groups as std::regex.
TEST(BoundedRegexEngineAgreement, SameMatchAndGroupsAsStdRegex) {
    const std::vector<std::string> patterns = {
        "",
        "sh(\\d+)",
        "(\\w+)_v(\\d+)\\.(exr|dpx)",
        "(?:a|ab)(c|bcd)(d*)",
        "(a)?(b)?\\2",
        "(a)|b\\1",
        "(?:(a)|b)+",
        "(?=(a+))a*b\\1",
        "(?!a)\\w+",
        "\\bfoo\\b|\\Bo",
        "^a|a$|.$",
        "a{2,3}?|b{2}",
        "(a?){2,3}",
        "[]|[^]",
        "[z\\d-]+|[a-][-b]",
        "[A-z]+|[^\\W_]",
        "[\\b\\]]|[\\cA]",
        "\\cA\\Q\\Z\\z\\e",
        "\\x41\\u0141|\\u00e9",
        "\\0|\\n|\\r|\\t",
        "[\\x80-\\xff]+",
        "(a+)+$",
        "a*?b+?c??",
        "(a|)(a|)(a|)(a|)a*?aa",
        // Plain texts, which match without running an engine.
        "a",
        "AB",
        "sh010",
        "Comp-v2_A",
        // Loops over what can match the empty text, and anchors inside
        // lookaheads where libstdc++ and ECMAScript agree on these texts.
        "(a*)*",
        "(a|)+b",
        "a*+",
        "(?=^a)a",
        "(?=a\\b)a",
        "(a*)*\\1b",
        // POSIX classes in brackets are byte sets like any other.
        "[[:alpha:]]+",
        "[[:upper:][.hyphen.]]|[[=a=]_]",
    };
    const std::vector<std::string> texts = {
        "",       "a",      "aa",    "ab",   "AB",         "abc",  "abcd",      "aab", "a\n",
        "\r",     "sh010",  "SH7",   "foo",  "foo bar",    "fooo", "\xc3\xa9",  "A\x01",
        "shot_v012.exr",    "aaaa!", "bb",   std::string(1, '\0'), "\n",        "A\x41\x41",
        "-z",     "[",      "\b",    "]",    "AQZze",      "aaab", "_",         "\xff",
        "AAAAa-\ba",
        "Comp-v2_A", "comp-V2_a", "Comp-v2_", "Comp-v2_AA", "SH010", "sh0100", "@", "[a",
    };
    for (const std::string& pattern : patterns) {
        const BoundedRegex bounded(pattern);
        EXPECT_EQ(bounded.groupCount(), std::regex(pattern).mark_count() + 1) << pattern;
        regex_test::expectSameAsStdRegex(pattern, texts);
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
// a backtracking engine: the bound gives up on them.
TEST(BoundedRegexRunawayPatterns, GiveUpWithinTheBound) {
    const std::string forty = std::string(40, 'a') + "!";
    for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(?:a+){2,}$", "(\\w+\\w*)+\\d", "(.*a){12}$", "(a|a)+$"}) {
        const BoundedRegex bounded(pattern, std::regex::ECMAScript | std::regex::icase);
        EXPECT_EQ(bounded.match(forty), RegexOutcome::LimitExceeded) << pattern;
        EXPECT_EQ(bounded.search(forty), RegexOutcome::LimitExceeded) << pattern;
    }
    // Loops over what can match the empty text, the same.
    for (const char* pattern : {"(a*)*$", "(a|)+$", "(?:a?b?)+$"}) {
        EXPECT_NE(BoundedRegex(pattern).match(forty), RegexOutcome::Match) << pattern;
    }
    // A sound pattern on the same text is untouched by the bound.
    EXPECT_EQ(BoundedRegex("(a+)!").match(forty), RegexOutcome::Match);
    EXPECT_STREQ(kovra::core::describeRegexOutcome(RegexOutcome::LimitExceeded), "match limit exceeded");
    EXPECT_STREQ(kovra::core::describeRegexOutcome(RegexOutcome::TextTooLong), "text too long for this pattern");
}

// Texts far beyond 64 KiB match as short ones do, groups included, loops
// over what can match the empty text among them.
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
    EXPECT_EQ(BoundedRegex("(a*)*").match(mebibyte, &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, (std::vector<RegexSpan>{{0, 1 << 20}, {1 << 20, 1 << 20}}));
}

// Groups inside a negative lookahead that failed: ECMAScript (and
// JavaScript) unset them, whatever they took on the way.
TEST(BoundedRegexFuzzFindings, GroupsInsideAFailedNegativeLookahead) {
    regex_test::expectAnswers({
        {"(a|)(a|)(?!(a|)A)", false, "aaaAa\nbb", {{0, 1}, {0, 1}, {1, 1}, {-1, -1}}},
        {"(?!(a)b)a", false, "ab a", {{3, 4}, {-1, -1}}},
        {"x(?!(y)|z)", false, "xy xz xw", {{6, 7}, {-1, -1}}},
        // Without a group inside, nothing to unset.
        {"x(?!y|z)", false, "xy xz xw", {{6, 7}}},
    });
}

// A group repeated zero times matches the empty text in its place and sets
// none of its groups, whatever its body: lookaheads, back-references and
// alternatives inside ("(?:a|(?=b)){0}x" read no match on "x", as if the
// lookahead asked for a 'b' there).
TEST(BoundedRegexFuzzFindings, AGroupRepeatedZeroTimesMatchesTheEmptyText) {
    const std::vector<std::string> patterns = {
        "(?:a|(?=b)){0}x",     "(?:a|(?=b)b){0}y",   "(?:a|(?=b)){0,0}x",   "(a|(?=b)){0}x",
        "(?:a|(?=b)){0}",      "z(?:a|(?=b)){0}x",   "(?:a|(?=b)){0}?x",    "(?:a|(?=b)){0,0}?x",
        "(?:a|(?!b)){0}x",     "(?:(?=b)|a){0}x",    "(?:(a)\\1|(?=b)){0}x", "(?:(a)|(b)){0}(x)\\3",
        "((?=(b))|a){0}(x)",   "(?:a|(?=b)){0}x|y",  "a{0}x",               "(?:){0}x",
        "((?:a|(?=b)){0})x",   "(?:(?:a|(?=b)){0})*x", "(?=a{0})x",         "(?:a|\\b){0}x",
        "(?:[ab]|(?=[^x])){0}x", "(?:a|(?=b)){0}(?:a|(?=b)){0}x",
    };
    const std::vector<std::string> texts = {"", "x", "y", "zx", "bx", "ax", "b", "xx", "xb", "zbx"};
    for (const std::string& pattern : patterns) regex_test::expectSameAsStdRegex(pattern, texts);
    regex_test::expectAnswers({
        {"(?:a|(?=b)){0}x", true, "x", {{0, 1}}},
        {"(?:a|(?=b)b){0}y", true, "y", {{0, 1}}},
        {"(?:a|(?=b)){0}", true, "", {{0, 0}}},
        {"(?:(a)|(b)){0}(x)\\3", false, "axx", {{1, 3}, {-1, -1}, {-1, -1}, {1, 2}}},
    });
}
