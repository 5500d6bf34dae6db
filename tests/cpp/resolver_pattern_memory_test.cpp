// What a compiled segment pattern keeps of the texts it met: few slots for a
// pattern that meets a few folder names, more only for one that meets many,
// with the same answers either way.
#include "resolver_test_support.h"

using namespace kovra;
using namespace resolver_test;

namespace {

class PatternMemoMendedFaults : public ResolverImplTest {};

}  // namespace

TEST_F(PatternMemoMendedFaults, SlotsGrowOnlyForPatternsThatMeetManyTexts) {
    const auto segment = Seg("shot", "sh(\\d+)_([a-z]+)").group("number", 1).group("name", 2);
    auto nameOf = [&](const std::string& text) { return textAt(match(segment, text).context, "name"); };
    // A handful of names, met again and again: the first slots do.
    for (int round = 0; round < 50; ++round)
        for (const char* text : {"sh010_abc", "sh020_def", "sh030_ghi", "nope"}) nameOf(text);
    // The table of the case mode that match() runs in.
    const bool icase = !makeSchema({})->config.case_sensitive;
    const resolvers::CompiledPattern& compiled = impl.compiledPattern("sh(\\d+)_([a-z]+)", icase);
    EXPECT_FALSE(compiled.recent.empty());
    EXPECT_LE(compiled.recent.size(), 8u);
    EXPECT_EQ(nameOf("sh020_def"), "def");
    EXPECT_EQ(nameOf("nope"), "<missing>");

    // Thousands of names: the slots grow to their largest, and texts met
    // before, kept or pushed out, answer as they did.
    for (int k = 0; k < 3000; ++k) nameOf("sh" + std::to_string(k) + "_x" + std::string(k % 5, 'y'));
    EXPECT_EQ(compiled.recent.size(), 512u);
    for (int k = 0; k < 3000; k += 7)
        EXPECT_EQ(nameOf("sh" + std::to_string(k) + "_x" + std::string(k % 5, 'y')), "x" + std::string(k % 5, 'y'));
    EXPECT_EQ(nameOf("sh030_ghi"), "ghi");
    EXPECT_EQ(textAt(match(segment, "sh030_ghi").context, "number"), "030");
    EXPECT_EQ(nameOf("sh1_"), "<missing>");
}
