// A segment pattern that meets a few folder names again and again, and one
// that meets thousands of names: the same answers either way, whatever the
// resolver remembers of the texts a pattern met.
#include "resolver_test_support.h"

using namespace kovra;
using namespace resolver_test;

namespace {

class PatternMemoMendedFaults : public ResolverImplTest {};

}  // namespace

TEST_F(PatternMemoMendedFaults, ManyTextsAnswerAsFewDo) {
    const auto segment = Seg("shot", "sh(\\d+)_([a-z]+)").group("number", 1).group("name", 2);
    auto nameOf = [&](const std::string& text) { return textAt(match(segment, text).context, "name"); };
    for (int round = 0; round < 50; ++round)
        for (const char* text : {"sh010_abc", "sh020_def", "sh030_ghi", "nope"}) nameOf(text);
    EXPECT_EQ(nameOf("sh020_def"), "def");
    EXPECT_EQ(nameOf("nope"), "<missing>");

    for (int k = 0; k < 3000; ++k) nameOf("sh" + std::to_string(k) + "_x" + std::string(k % 5, 'y'));
    for (int k = 0; k < 3000; k += 7)
        EXPECT_EQ(nameOf("sh" + std::to_string(k) + "_x" + std::string(k % 5, 'y')), "x" + std::string(k % 5, 'y'));
    EXPECT_EQ(nameOf("sh030_ghi"), "ghi");
    EXPECT_EQ(textAt(match(segment, "sh030_ghi").context, "number"), "030");
    EXPECT_EQ(nameOf("sh1_"), "<missing>");
}
