// Context pre-population: combined values parsed back through the segments
// that declare format-update keys; and the flattened text view of a context.

#include "resolver_path_test_support.h"

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

// A segment that reads seq and shot out of a combined code such as SQ010_SH020.
SegmentPtr codeSegment(std::vector<SegmentPtr> children = {}) {
    Seg code("code", "(SQ\\d+)_(SH\\d+)");
    code.group("seq", 1).group("shot", 2).value("code");
    auto segment = code.ptr();
    segment->format_update_keys = {"seq", "shot"};
    if (!children.empty()) segment->branches[""] = std::move(children);
    return segment;
}

// A child that records, by parsing, that the descent reached it.
SegmentPtr marker() {
    auto segment = Seg("marker", "(.*)").group("reached", 1).ptr();
    segment->format_update_keys = {"marker_source", "reached"};
    return segment;
}

class ResolverPathPrepopulation : public ResolverImplTest {
protected:
    AnyMap prepopulate(const std::vector<SegmentPtr>& roots, AnyMap values) {
        schema = makeSchema(roots);
        impl.prepopulateContext(schema->root_segments, values, schema);
        return values;
    }
    std::shared_ptr<KovraSchema> schema;
};

}  // namespace

TEST_F(ResolverPathPrepopulation, CombinedValuesAreParsedBack) {
    const AnyMap filled = prepopulate({codeSegment()}, ctx({{"code", "SQ010_SH020"s}}));
    EXPECT_EQ(textAt(filled, "seq"), "SQ010");
    EXPECT_EQ(textAt(filled, "shot"), "SH020");
    EXPECT_EQ(textAt(filled, "code"), "SQ010_SH020");
}

TEST_F(ResolverPathPrepopulation, WhatIsParsedAndWhereTheDescentEnds) {
    const AnyMap mark = ctx({{"marker_source", "yes"s}});
    auto with = [&](AnyMap extra) {
        AnyMap values = mark;
        for (auto& [key, value] : extra) values[key] = value;
        return prepopulate({codeSegment({marker()})}, std::move(values));
    };
    // Parsed: the children are visited too.
    EXPECT_EQ(textAt(with({{"code", "SQ1_SH2"s}}), "reached"), "yes");
    // All keys present: nothing parsed, the children are not visited.
    AnyMap present = with({{"code", "SQ1_SH2"s}, {"seq", "s"s}, {"shot", "t"s}});
    EXPECT_EQ(textAt(present, "seq"), "s");
    EXPECT_EQ(textAt(present, "reached"), "<missing>");
    // A failed parse adds nothing, and the children are still visited.
    AnyMap failed = with({{"code", "nonsense"s}});
    EXPECT_EQ(textAt(failed, "seq"), "<missing>");
    EXPECT_EQ(textAt(failed, "reached"), "yes");
    // No source value: the descent ends here.
    EXPECT_EQ(textAt(with({}), "reached"), "<missing>");
    // An empty text is passed over for the next candidate key.
    AnyMap empty_first = with({{"seq", ""s}, {"code", "SQ1_SH2"s}});
    EXPECT_EQ(textAt(empty_first, "shot"), "SH2");
    // A placeholder is never parsed.
    AnyMap placeholder = with({{"seq", PlaceholderValue("S")}, {"code", "SQ1_SH2"s}});
    EXPECT_EQ(textAt(placeholder, "shot"), "<missing>");
    EXPECT_EQ(textAt(placeholder, "reached"), "<missing>");
}

TEST_F(ResolverPathPrepopulation, SegmentsWithoutUpdateKeysAreWalkedThrough) {
    auto top = Seg("top", "x").children({codeSegment()}).ptr();
    const AnyMap filled = prepopulate({top}, ctx({{"code", "SQ7_SH8"s}}));
    EXPECT_EQ(textAt(filled, "shot"), "SH8");

    LogCapture logs;
    setVerbosity(Verbosity::Trace);
    prepopulate({top}, ctx({{"code", "SQ7_SH8"s}}));
    const std::string text = logs.take();
    for (const char* line : {"prepopulate visiting segment 'top' formatUpdateKeys=0",
                             "Prepopulating context for 'code' with value 'SQ7_SH8'",
                             "Prepopulate read result for 'code': success=true, outputs=3",
                             "Prepopulate enriched context with 3 top-level keys"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ResolverPathPrepopulation, FlattenedContextHoldsTextsAndIntegers) {
    std::map<std::string, std::string> out;
    impl.flattenContext(ctx({{"a.b", "x"s}, {"a.n", 3}, {"f", 1.5}, {"t", true},
                             {"p", PlaceholderValue("P")}, {"l", std::vector<std::any>{"x"s}}}),
                        "", out);
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a.b", "x"}, {"a.n", "3"}}));
}
