#include <gtest/gtest.h>

#include "regex_testing.h"

using namespace kovra::core;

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
    ASSERT_TRUE(guardedRegexMatch(text, match, std::regex("^((?:a|b)*)$")));
    EXPECT_EQ(match.length(1), 60000);
    EXPECT_TRUE(guardedRegexSearch(text + "b", std::regex("ab$")));
    EXPECT_FALSE(guardedRegexMatch(text, std::regex("^a*c$")));
}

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
