// Every pattern runs bounded: classes in brackets, loops over what can match
// the empty text and deep nesting answer as std::regex does on short texts,
// groups and anchors inside lookaheads as ECMAScript does, every pattern
// answers or gives up on long texts, and none compiles or runs off a small
// thread's stack.
#include "resolver_path_test_support.h"

#include <pthread.h>

#include <functional>
#include <optional>
#include <regex>

#include <kovra/regex/bounded_regex.h>

#include "log_capture.h"
#include "regex_test_support.h"
#include "regex_testing.h"

using namespace kovra;
using core::BoundedRegex;
using core::RegexOutcome;
using core::RegexSpan;
using regex_test::expectSameAsStdRegex;

namespace {

std::string nested(int groups, const std::string& inner) {
    return std::string(static_cast<std::size_t>(groups), '(') + inner + std::string(static_cast<std::size_t>(groups), ')');
}

// Runs work on a thread of the given stack size.
void onSmallStack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    const auto start = [](void* argument) -> void* {
        auto* owned = static_cast<std::function<void()>*>(argument);
        (*owned)();
        delete owned;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

const std::vector<std::string> kShortTexts = {"",    "a",   "aa",  "aaa", "b",    "ab",   "aab",  "ba",  "aba",
                                             "abab", "AB",  "Ab",  "x",   "xa",   "xab",  "a b",  "tmp", "tmpa",
                                             "a.exr", "ab_c.exr", "q",  "qa", "a_b", "aAbB", "abc",  "c",   "ac"};

}  // namespace

// The patterns that ran for seconds, or overflowed the stack, on std::regex:
// on the component that showed it every call answers, and on one of 64 KiB
// it answers or gives up, as std::regex does where std::regex answers
// quickly.
TEST(EveryPatternBoundedMendedFaults, RunawayPatternsAnswerOrGiveUp) {
    struct Case {
        std::string pattern;
        std::string component;
        RegexOutcome match;
        RegexOutcome search;
    };
    const RegexOutcome no = RegexOutcome::NoMatch, yes = RegexOutcome::Match;
    const std::vector<Case> cases = {
        {"([[:alnum:]]+_?)+\\.exr", std::string(28, 'a'), no, no},
        {"^(?!(tmp))([a-z]+)*\\.exr$", std::string(27, 'a'), no, no},
        {"(?=^a)(a+a+)+b", std::string(28, 'a'), no, no},
        {"(a*)*\\1b", std::string(18, 'a'), no, no},
        {"(a*)*b|.*", std::string(16, 'a'), yes, yes},
        {"(?!(q))" + nested(30, "a|b") + "*c", std::string(1000, 'a'), no, no},
        {nested(201, "a|b") + "*c", std::string(201, 'a'), no, no},
    };
    for (const Case& c : cases) {
        const BoundedRegex bounded(c.pattern);
        for (const std::string& text : {c.component, std::string(64 * 1024, 'a')}) {
            const RegexOutcome match = bounded.match(text);
            const RegexOutcome search = bounded.search(text);
            if (text == c.component) {
                EXPECT_EQ(match, c.match) << c.pattern;
                EXPECT_EQ(search, c.search) << c.pattern;
            } else if (c.match == no) {
                EXPECT_NE(match, RegexOutcome::Match) << c.pattern;
            }
        }
        // Where std::regex answers at once, the answers are its own.
        std::vector<std::string> texts = kShortTexts;
        for (const char* more : {"aaaa.exr", "abc.exr", "tmp.exr", "aaab", "aab", "aaaac", "abac", "c"})
            texts.emplace_back(more);
        expectSameAsStdRegex(c.pattern, texts);
    }
}

// Classes in brackets, and loops over what can match the empty text: one
// table per construct, each answering as std::regex does.
TEST(EveryPatternBoundedMendedFaults, EachConstructAnswersAsStdRegex) {
    const std::vector<std::vector<std::string>> groups = {
        // Classes, collating elements and equivalence classes in brackets.
        {"[[:alnum:]_]+", "[^[:space:]]+", "[[:digit:][:upper:]]+", "[[:upper:]]+", "[[.hyphen.]a]+", "[[=a=]x]+",
         "[[:alpha:]-]+", "[][:alpha:]]"},
        // Loops over what can match the empty text; "x+" and "x{1,}"; '?'
        // inside such loops.
        {"(a*)*", "(a|)+b", "a*+", "(a*)*\\1b", "(a|())*b", "(?:(a)|())*b", "(?:()|(a))*b", "(?:a|(b?))*c",
         "(a?)*?b", "(?:(a)|b?)*", "(a*)+", "(?:a*)+?b", "(?:(a*)){2,}b", "((a)|b?)*\\2", "(?:(a*)|b)+\\1",
         "(?:(?:(a?))*)*b", "(?:(a?)*)+", "(?:(a?)*){1,}", "(?:(a?)*){1,3}b", "(a|b*)*?c", "(a*?)*\\1"},
        // Lookaheads where libstdc++ and ECMAScript agree on these texts.
        {"(?!(a)b)a", "(?!(a)c)a", "x(?!(y)|z)", "(a|)(a|)(?!(a|)A)", "(?=(a))\\1", "(?!(a)b)\\1", "((?=(b))|a)*",
         "(?=^a)a", "(?=\\ba)a", "(?=\\Bb)\\w+", "(?!^a)\\w", "(?=a\\b)a"},
    };
    for (const auto& patterns : groups)
        for (const std::string& pattern : patterns) expectSameAsStdRegex(pattern, kShortTexts);
    // Counts past what PCRE2 counts to in one piece (too long a text for
    // std::regex itself to match on a thread's stack).
    const BoundedRegex exact("a{70000}");
    EXPECT_EQ(exact.match(std::string(70000, 'a')), RegexOutcome::Match);
    EXPECT_EQ(exact.match(std::string(69999, 'a')), RegexOutcome::NoMatch);
    EXPECT_EQ(exact.match(std::string(70001, 'a')), RegexOutcome::NoMatch);
    const BoundedRegex range("(b|a{65536,65537})c");
    std::vector<RegexSpan> spans;
    EXPECT_EQ(range.match(std::string(65537, 'a') + "c", &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, (std::vector<RegexSpan>{{0, 65538}, {0, 65537}}));
    EXPECT_EQ(range.match(std::string(65538, 'a') + "c"), RegexOutcome::NoMatch);
    EXPECT_EQ(range.search(std::string(65535, 'a') + "bc", &spans), RegexOutcome::Match);
    EXPECT_EQ(spans, (std::vector<RegexSpan>{{65535, 65537}, {65535, 65536}}));
}

// libstdc++ parts from ECMAScript in two places, and the answers there are
// ECMAScript's (and JavaScript's, and PCRE2's): a group set inside a
// lookahead that then failed, or whose alternative failed after it, is
// unset...
TEST(LookaheadEcmaScriptMendedFaults, AGroupSetInsideAFailedLookaheadIsUnset) {
    regex_test::expectAnswers({
        {"(?:(?=(a))x|a)", true, "a", {{0, 1}, {-1, -1}}},
        {"(?:(?=(a))x|a)", false, "aa", {{0, 1}, {-1, -1}}},
        {"(?:(?=(a+))b|a)+", true, "aa", {{0, 2}, {-1, -1}}},
        {"(?:(?=(a+))b|a)+", false, "aab", {{0, 2}, {-1, -1}}},
        {"(a|)(a|)(?!(a|)A)", false, "aaaAa\nbb", {{0, 1}, {0, 1}, {1, 1}, {-1, -1}}},
        // A lookahead that holds keeps its groups.
        {"(?=(a))\\1", true, "a", {{0, 1}, {0, 1}}},
        {"(?:(?=(a))a|b)", false, "ab", {{0, 1}, {0, 1}}},
        {"(?=(a+))a*b\\1", false, "aaab", {}},
    });
}

// ...and '^', '\b' and '\B' inside a lookahead see the text before the
// lookahead, as they do outside one: the lookahead's position is no start of
// the text.
TEST(LookaheadEcmaScriptMendedFaults, AnchorsInsideALookaheadSeeTheWholeText) {
    regex_test::expectAnswers({
        {"x(?=^a)a", false, "xab", {}},
        {"x(?=^a)a", true, "xa", {}},
        {"(?=^a)a", false, "ab", {{0, 1}}},
        {"(?=^a)a", false, "ba", {}},
        {"(?=a(?=^b))ab", true, "ab", {}},
        {"b(?=^|a)", true, "b", {}},
        {"b(?=^|a)", false, "ba", {{0, 1}}},
        {"a(?=\\ba)", false, "aa", {}},
        {"a(?=\\ba)", false, "a a", {}},
        {"(?=\\Bb)\\w+", false, "ab", {{1, 2}}},
        {"(?=\\Bb)\\w+", false, "b", {}},
        {"(?!^a)\\w", false, "ab", {{1, 2}}},
        {"(?=a\\b)a", false, "ab a", {{3, 4}}},
        {"(?=\\ba)a", false, "ba a", {{3, 4}}},
    });
}

// No pattern, accepted or refused, ends the process on a thread of 128 KiB:
// deep and long patterns compile on a private stack (every compiler
// recurses once per level, std::regex once per term as well), and matches
// keep their stacks on the heap.
TEST(EveryPatternBoundedMendedFaults, NoPatternRunsOffASmallStack) {
    std::string options = "(";
    for (int i = 0; i < 2000; ++i) options += (i ? "|name" : "name") + std::to_string(i);
    options += ")";
    std::string lookaheads;
    for (int i = 0; i < 250; ++i) lookaheads += "(?=a";
    lookaheads += std::string(250, ')') + "a";
    std::string stacked = "a";
    for (int i = 0; i < 200; ++i) stacked += "{1}";
    // Each with whether it is found in a run of 'a' that ends in "c", and
    // whether it matches the whole run.
    struct Accepted {
        std::string pattern;
        bool found;
        bool whole;
    };
    const std::vector<Accepted> accepted = {
        {nested(150, "a"), true, false},
        {nested(250, "a|b") + "*c", true, true},
        {"(?!(q))" + nested(30, "a|b") + "*c", true, true},
        {"(?:(a*)|b)*" + nested(100, "a") + "c", true, true},
        {std::string(5000, 'b'), false, false},
        {options, false, false},
        {lookaheads, true, false},
        {stacked, true, false},
        {nested(40, "a") + std::string(60, 'b'), false, false},
    };
    // std::regex refuses an unbalanced pattern only after it has recursed
    // once per '(' and throws from there. AddressSanitizer cannot clean up
    // after an exception thrown more than 64 MiB deep (and reports what the
    // unwinding then touches), which its larger frames reach well before
    // 100,000 levels: its builds try a shorter one.
#if defined(__SANITIZE_ADDRESS__)
    const std::string unbalanced(20000, '(');
#else
    const std::string unbalanced(100000, '(');
#endif
    const std::vector<std::string> refused = {nested(251, "a"), nested(480, "a"), nested(20000, "a"),
                                              nested(300, "a") + "(", unbalanced};
    const std::size_t small = 128 * 1024;
    for (const Accepted& a : accepted) {
        std::optional<BoundedRegex> compiled;
        onSmallStack(small, [&] { compiled.emplace(a.pattern); });
        ASSERT_TRUE(compiled) << a.pattern.size();
        for (const std::size_t length : {std::size_t{250}, std::size_t{64 * 1024}}) {
            const std::string text = std::string(length, 'a') + "c";
            RegexOutcome match = RegexOutcome::LimitExceeded, search = RegexOutcome::LimitExceeded;
            onSmallStack(small, [&] {
                const BoundedRegex copy = *compiled;
                match = copy.match(text);
                search = copy.search(text);
            });
            // The answer, or on the long text a give-up: never another answer.
            const auto expect = [&](RegexOutcome got, bool yes) {
                const RegexOutcome answer = yes ? RegexOutcome::Match : RegexOutcome::NoMatch;
                if (length > 250 && got == RegexOutcome::LimitExceeded) return;
                EXPECT_EQ(got, answer) << a.pattern.size() << " " << length;
            };
            expect(match, a.whole);
            expect(search, a.found);
        }
    }
    for (const std::string& pattern : refused) {
        std::string error;
        onSmallStack(small, [&] {
            try {
                BoundedRegex compiled(pattern);
            } catch (const std::regex_error& e) {
                error = e.what();
            }
        });
        EXPECT_FALSE(error.empty()) << pattern.size();
    }
    // A pattern too deep for the bounded engine says so; one std::regex
    // refuses says what std::regex says.
    std::string expected;
    try {
        core::guardedRegexCompile(unbalanced);
    } catch (const std::regex_error& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    onSmallStack(small, [&] {
        try {
            BoundedRegex compiled(unbalanced);
        } catch (const std::regex_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    });
}

// What no bounded engine can run as written is refused as a pattern that does
// not compile, rather than run without a bound.
TEST(EveryPatternBoundedMendedFaults, WhatNoBoundedEngineRunsIsRefused) {
    const auto refusal = [](const std::string& pattern, std::regex::flag_type flags) -> std::string {
        try {
            BoundedRegex compiled(pattern, flags);
        } catch (const std::regex_error& error) {
            return error.code() == std::regex_constants::error_complexity ? "complexity" : error.what();
        }
        return "accepted";
    };
    EXPECT_EQ(refusal(nested(250, "a"), std::regex::ECMAScript), "accepted");
    EXPECT_EQ(refusal(nested(251, "a"), std::regex::ECMAScript), "complexity");
    EXPECT_EQ(refusal("(?=" + nested(250, "a") + ")", std::regex::ECMAScript), "complexity");
    EXPECT_EQ(refusal("a+", std::regex::extended), "complexity");
    EXPECT_EQ(refusal("a+", std::regex::ECMAScript | std::regex::multiline), "complexity");
    EXPECT_EQ(refusal("a+", std::regex::ECMAScript | std::regex::optimize | std::regex::collate), "accepted");
    EXPECT_EQ(refusal("a{70000}", std::regex::ECMAScript), "accepted");
}

using RefusedSegmentPatternMendedFaults = path_test::SchemaFilesTest;

// In a schema, such a pattern is reported as not compiling, and its segment
// accepts no component, as any pattern that does not compile.
TEST_F(RefusedSegmentPatternMendedFaults, TooDeepAPatternIsReportedAsNotCompiling) {
    const std::string deep = nested(251, "[a-z]+");
    schema("deep", "paths: { deep: { pattern: '" + deep + "' }, good: { pattern: '[0-9]+' } }");
    auto r = resolver();
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    EXPECT_EQ(r.contextFromPath("/r/abc", std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
    EXPECT_EQ(r.contextFromPath("/r/123", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("Pattern of segment 'deep' in schema 'deep' does not compile: "), std::string::npos) << logs;
}

// Under another global locale, classes, word characters and case folding
// are that locale's, as std::regex reads them.
TEST(EveryPatternBoundedMendedFaults, AnotherLocaleAnswersAsStdRegex) {
    std::locale other;
    try {
        other = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no C.UTF-8 locale here";
    }
    const std::locale before = std::locale::global(other);
    for (const std::string pattern : {"[[:alpha:]]+(\\d*)", "(\\w+)\\b.", "A(b)\\1", "\\Bb|a\\b", "[^a]*"}) {
        expectSameAsStdRegex(pattern, kShortTexts);
        expectSameAsStdRegex(pattern, {"\xc3\xa9t\xc3\xa9", "abb", "ABB", "aBb", "\xe9\xc9"});
    }
    std::locale::global(before);
}
