/*
 * Tests that the guarded regex calls agree with std::regex on ordinary input, run long inputs and
 * long or deeply nested patterns without exhausting the caller's stack, and refuse inputs or
 * counts too large with a std::regex_error of a specific code.
 */
#include <gtest/gtest.h>

#include "regex_testing.h"
#include "resolver_test_support.h"

using namespace kovra;
using namespace kovra::core;
using namespace resolver_test;

// Group 2 is the digits after "_v", so a match of "shot_v001.exr" must capture "001". The search
// form takes the C string directly because no match results outlive it.
TEST(RegexGuard, AgreesWithStdRegexOnOrdinaryInput) {
    const std::regex pattern(R"(^(\w+)_v(\d+)\.(\w+)$)");
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {"shot_v001.exr", true},
        {"shot_v.exr", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;  // the match refers into it
        std::smatch guarded;
        EXPECT_EQ(guardedRegexMatch(text, guarded, pattern), c.matches) << c.text;
        EXPECT_EQ(guardedRegexSearch(c.text, pattern), c.matches) << c.text;
        if (c.matches) {
            EXPECT_EQ(guarded.str(2), "001");
        }
    }
}

TEST(RegexGuard, LongInputMatchesOffTheCallersStack) {
    // Far beyond what recursive matching survives on an ordinary thread stack.
    const std::string text(60000, 'a');
    std::smatch match;
    // Group 1 must span all 60000 characters.
    ASSERT_TRUE(guardedRegexMatch(text, match, std::regex("^((?:a|b)*)$")));
    EXPECT_EQ(match.length(1), 60000);
    EXPECT_TRUE(guardedRegexSearch(text + "b", std::regex("ab$")));
    EXPECT_FALSE(guardedRegexMatch(text, std::regex("^a*c$")));
}

// 1 << 20 is 1,048,576 bytes. The guard refuses it with error_complexity instead of running it, in
// both the search-with-results form and the match form.
TEST(RegexGuard, OverlongInputIsRefusedAsARegexError) {
    const std::string text(1 << 20, 'a');
    std::smatch match;
    try {
        guardedRegexSearch(text, match, std::regex("(a|b)*"));
        FAIL() << "expected a regex_error";
    } catch (const std::regex_error& error) {
        EXPECT_EQ(error.code(), std::regex_constants::error_complexity);
    }
    EXPECT_THROW(guardedRegexMatch(text, std::regex(".*")), std::regex_error);
}

// Found by fuzzing schema patterns.

// A count or back-reference too long for a long overflowed inside
// libstdc++'s pattern compiler (undefined behaviour); it is now refused.
TEST(RegexGuardFuzzFindings, OverlongCountsAndBackReferencesAreRefused) {
    const struct {
        const char* pattern;
        std::regex_constants::error_type code;
    } refused[] = {
        {"a{9999999999}", std::regex_constants::error_badbrace},
        {"a{1,99999999999}", std::regex_constants::error_badbrace},
        {"x{99999999999999999999,}", std::regex_constants::error_badbrace},
        {"(a)\\99999999999", std::regex_constants::error_backref},
    };
    // ADD_FAILURE records a pattern that compiled when it should have been refused, and the loop
    // goes on to the next case.
    for (const auto& c : refused) {
        try {
            core::guardedRegexCompile(c.pattern);
            ADD_FAILURE() << c.pattern;
        } catch (const std::regex_error& error) {
            EXPECT_EQ(error.code(), c.code) << c.pattern;
        }
    }

    // Digits that are no count or back-reference, and counts that fit.
    const struct {
        const char* pattern;
        const char* text;
    } compiled[] = {
        {"[{99999999999}]+", "{9}"},
        {"\\{99999999999\\}", "{99999999999}"},
        {"v99999999999", "v99999999999"},
        {"a{2,3}", "aaa"},
        {"(a)\\1", "aa"},
    };
    // Each accepted pattern is also compiled by plain std::regex, so the guard accepts these
    // digits as std::regex does. In "[{99999999999}]+" the digits sit in a bracket class, and
    // "{9}" matches it one character at a time.
    for (const auto& c : compiled) {
        const std::regex re = core::guardedRegexCompile(c.pattern);
        EXPECT_TRUE(std::regex_match(std::string(c.text), re)) << c.pattern;
        EXPECT_TRUE(std::regex_match(std::string(c.text), std::regex(c.pattern))) << c.pattern;
    }
}

using RegexGuardFuzzFindingsInSegments = ResolverImplTest;

// The overlong count in a segment pattern reaches the resolver as status ERROR. rfind with
// position 0 checks that the message starts with "Regex error: ".
TEST_F(RegexGuardFuzzFindingsInSegments, OverlongCountInASegmentPatternIsARegexError) {
    const auto result = match(Seg("s", std::string("sh{99999999999}")), "sh");
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.message.rfind("Regex error: ", 0), 0u) << result.message;
}

// Found beside the case above: the pattern compiler recurses per term, so a
// long pattern (a long options list, say) overflowed the caller's stack.
TEST(RegexGuardFuzzFindings, LongPatternsCompileOffTheCallersStack) {
    std::string options = "(";
    // Builds "(name0|name1|…|name4999)": 5000 alternatives. A whole match means "name5000" is
    // refused even though the alternative "name500" is its prefix.
    for (int i = 0; i < 5000; ++i) options += (i ? "|name" : "name") + std::to_string(i);
    options += ")";
    const std::regex list = core::guardedRegexCompile(options);
    EXPECT_TRUE(core::guardedRegexMatch("name4999", list));
    EXPECT_FALSE(core::guardedRegexMatch("name5000", list));

    // 20000 nested parentheses make 20000 capture groups, each counted by mark_count.
    const std::string nested = std::string(20000, '(') + "a" + std::string(20000, ')');
    EXPECT_EQ(core::guardedRegexCompile(nested).mark_count(), 20000u);
}
