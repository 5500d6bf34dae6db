// Cases found by fuzzing schema patterns.
#include "resolver_test_support.h"

#include "regex_testing.h"

using namespace kovra;
using namespace resolver_test;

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
    for (const auto& c : compiled) {
        const std::regex re = core::guardedRegexCompile(c.pattern);
        EXPECT_TRUE(std::regex_match(std::string(c.text), re)) << c.pattern;
        EXPECT_TRUE(std::regex_match(std::string(c.text), std::regex(c.pattern))) << c.pattern;
    }
}

using RegexGuardFuzzFindingsInSegments = ResolverImplTest;

TEST_F(RegexGuardFuzzFindingsInSegments, OverlongCountInASegmentPatternIsARegexError) {
    const auto result = match(Seg("s", std::string("sh{99999999999}")), "sh");
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.message.rfind("Regex error: ", 0), 0u) << result.message;
}

// Found beside the case above: the pattern compiler recurses per term, so a
// long pattern (a long options list, say) overflowed the caller's stack.
TEST(RegexGuardFuzzFindings, LongPatternsCompileOffTheCallersStack) {
    std::string options = "(";
    for (int i = 0; i < 5000; ++i) options += (i ? "|name" : "name") + std::to_string(i);
    options += ")";
    const std::regex list = core::guardedRegexCompile(options);
    EXPECT_TRUE(core::guardedRegexMatch("name4999", list));
    EXPECT_FALSE(core::guardedRegexMatch("name5000", list));

    const std::string nested = std::string(20000, '(') + "a" + std::string(20000, ')');
    EXPECT_EQ(core::guardedRegexCompile(nested).mark_count(), 20000u);
}
