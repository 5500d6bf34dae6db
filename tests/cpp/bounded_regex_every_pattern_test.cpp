// Every pattern runs bounded: the constructs where PCRE2 parts from std::regex
// (classes in brackets, groups and anchors inside lookaheads, loops over what
// can match the empty text, deep nesting) answer as std::regex does on short
// texts, answer within a second on long ones, and never run off the stack.
#include "resolver_path_test_support.h"

#include <pthread.h>

#include <functional>
#include <regex>

#include <kovra/core/bounded_regex.h>

#include "log_capture.h"
#include "regex_test_support.h"

using namespace kovra;
using core::BoundedRegex;
using core::RegexEngine;
using core::RegexOutcome;
using core::RegexSpan;
using regex_test::expectSameAsStdRegex;
using regex_test::secondsOf;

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
// on the component that showed it and on one of 64 KiB, every call answers
// within a second, and as std::regex does where std::regex answers quickly.
TEST(EveryPatternBoundedMendedFaults, RunawayPatternsAnswerWithinASecond) {
    struct Case {
        std::string pattern;
        std::string component;
        RegexOutcome match;
        RegexOutcome search;
        RegexEngine engine;
    };
    const RegexOutcome no = RegexOutcome::NoMatch, limit = RegexOutcome::LimitExceeded;
    const std::vector<Case> cases = {
        {"([[:alnum:]]+_?)+\\.exr", std::string(28, 'a'), no, no, RegexEngine::Pcre2},
        {"^(?!(tmp))([a-z]+)*\\.exr$", std::string(27, 'a'), limit, limit, RegexEngine::Backtracking},
        {"(?=^a)(a+a+)+b", std::string(28, 'a'), limit, limit, RegexEngine::Backtracking},
        {"(a*)*\\1b", std::string(18, 'a'), limit, limit, RegexEngine::Backtracking},
        {"(a*)*b|.*", std::string(16, 'a'), limit, limit, RegexEngine::Backtracking},
        {"(?!(q))" + nested(30, "a|b") + "*c", std::string(1000, 'a'), no, limit, RegexEngine::Backtracking},
        {nested(201, "a|b") + "*c", std::string(201, 'a'), no, limit, RegexEngine::Backtracking},
    };
    for (const Case& c : cases) {
        const BoundedRegex bounded(c.pattern);
        EXPECT_EQ(bounded.engine(), c.engine) << c.pattern;
        for (const std::string& text : {c.component, std::string(64 * 1024, 'a')}) {
            RegexOutcome match = RegexOutcome::Match, search = RegexOutcome::Match;
            const double seconds = secondsOf([&] {
                match = bounded.match(text);
                search = bounded.search(text);
            });
            EXPECT_LT(seconds, 2.0) << c.pattern << " on " << text.size() << " bytes";
            if (text == c.component) {
                EXPECT_EQ(match, c.match) << c.pattern;
                EXPECT_EQ(search, c.search) << c.pattern;
            } else {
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

// One table per construct that PCRE2 cannot run as std::regex does.
TEST(EveryPatternBoundedMendedFaults, EachConstructAnswersAsStdRegex) {
    const std::vector<std::pair<RegexEngine, std::vector<std::string>>> groups = {
        // Classes, collating elements and equivalence classes in brackets.
        {RegexEngine::Pcre2,
         {"[[:alnum:]_]+", "[^[:space:]]+", "[[:digit:][:upper:]]+", "[[:upper:]]+", "[[.hyphen.]a]+", "[[=a=]x]+",
          "[[:alpha:]-]+", "[][:alpha:]]"}},
        // A group inside a lookahead keeps what it took, even when the
        // lookahead or what follows it fails.
        {RegexEngine::Backtracking,
         {"(?:(?=(a))x|a)", "(?!(a)b)a", "(?!(a)c)a", "x(?!(y)|z)", "(a|)(a|)(?!(a|)A)", "(?:(?=(a+))b|a)+",
          "(?=(a))\\1", "(?!(a)b)\\1", "((?=(b))|a)*"}},
        // '^' and word boundaries inside a lookahead see its start as the
        // start of a text, on the first attempt of a search.
        {RegexEngine::Backtracking,
         {"(?=^a)a", "x(?=^a)a", "(?=\\ba)a", "a(?=\\ba)", "(?=\\Bb)\\w+", "(?=a(?=^b))ab", "(?!^a)\\w",
          "b(?=^|a)", "(?=a\\b)a"}},
        // Loops over what can match the empty text pass twice without moving
        // on; "x+" reuses its states where "x{1,}" copies them; '?' inside
        // such loops counts its own visits.
        {RegexEngine::Backtracking,
         {"(a*)*", "(a|)+b", "a*+", "(a*)*\\1b", "(a|())*b", "(?:(a)|())*b", "(?:()|(a))*b", "(?:a|(b?))*c",
          "(a?)*?b", "(?:(a)|b?)*", "(a*)+", "(?:a*)+?b", "(?:(a*)){2,}b", "((a)|b?)*\\2", "(?:(a*)|b)+\\1",
          "(?:(?:(a?))*)*b", "(?:(a?)*)+", "(?:(a?)*){1,}", "(?:(a?)*){1,3}b", "(a|b*)*?c", "(a*?)*\\1"}},
    };
    for (const auto& [engine, patterns] : groups) {
        for (const std::string& pattern : patterns) {
            EXPECT_EQ(BoundedRegex(pattern).engine(), engine) << pattern;
            expectSameAsStdRegex(pattern, kShortTexts);
        }
    }
}

// The backtracking program keeps its stack on the heap: deep patterns on long
// texts run on a thread of 256 KiB. (They compile on the main thread: the
// compilers recurse once per level of nesting.)
TEST(EveryPatternBoundedMendedFaults, NoPatternRunsOffTheStack) {
    const std::vector<std::string> patterns = {nested(250, "a|b") + "*c", "(?!(q))" + nested(30, "a|b") + "*c",
                                               "(?:(a*)|b)*" + nested(100, "a") + "c"};
    for (const std::string& pattern : patterns) {
        const BoundedRegex bounded(pattern);
        for (const std::size_t length : {std::size_t{250}, std::size_t{64 * 1024}}) {
            const std::string text(length, 'a');
            RegexOutcome match = RegexOutcome::Match, search = RegexOutcome::Match;
            onSmallStack(256 * 1024, [&] {
                match = bounded.match(text);
                search = bounded.search(text + "c");
            });
            EXPECT_NE(match, RegexOutcome::Match) << pattern.size() << " " << length;
            EXPECT_NE(search, RegexOutcome::NoMatch) << pattern.size() << " " << length;
        }
    }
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

// PCRE2's tables are those of the classic locale: a pattern compiled under
// another global locale runs on the backtracking program, with that locale's
// classes and case folding, as std::regex does.
TEST(EveryPatternBoundedMendedFaults, AnotherLocaleRunsOnTheBacktrackingProgram) {
    std::locale other;
    try {
        other = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no C.UTF-8 locale here";
    }
    const std::locale before = std::locale::global(other);
    for (const std::string pattern : {"[[:alpha:]]+(\\d*)", "(\\w+)\\b.", "A(b)\\1"}) {
        EXPECT_EQ(BoundedRegex(pattern).engine(), RegexEngine::Backtracking) << pattern;
        expectSameAsStdRegex(pattern, kShortTexts);
        expectSameAsStdRegex(pattern, {"\xc3\xa9t\xc3\xa9", "abb", "ABB", "aBb", "\xe9\xc9"});
    }
    std::locale::global(before);
    EXPECT_EQ(BoundedRegex("[[:alpha:]]+").engine(), RegexEngine::Pcre2);
}
