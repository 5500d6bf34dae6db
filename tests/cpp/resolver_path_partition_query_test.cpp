// Query strings of partitioned segments, written from a context and read
// back.

#include "resolver_path_test_support.h"

#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

SegmentPtr listPartition() {
    auto tags = withFormat(Seg("tags", "tag=(.*)"), {"tag={tags[*]}"});
    tags->parse.push_back(targetsRule(AnyMap{{"tags", AnyMap{{"group", 1}, {"is_array", true}}}}));
    return tags;
}

SegmentPtr catchAll() {
    auto rest = withFormat(Seg("rest", "([^=]*)=(.*)").flags(SegmentFlags::FALLBACK), {"$K=$V"});
    rest->parse.push_back(targetsRule(AnyMap{{"options.{group[1]}", AnyMap{{"group", 2}}}}));
    return rest;
}

class ResolverPathPartitionQuery : public ResolverImplTest {
protected:
    explicit ResolverPathPartitionQuery(KovraParseOptions options = {}) : ResolverImplTest(options) {}

    // The text the segment is written as below /r, or "<none>".
    std::string query(const SegmentPtr& segment, const AnyMap& values) {
        schema = makeSchema({segment}, "/r");
        const auto result = impl.writePathRecursive(schema->root_segments, "/r", values, schema,
                                                    std::nullopt, 0, "", false);
        if (!hasFlag(result.status, ResolverStatus::SUCCESS)) return "<none>";
        return result.resolved_path->substr(3);
    }

    std::shared_ptr<KovraSchema> schema;
};

class ResolverPathPartitionQueryDeprecatedIncluded : public ResolverPathPartitionQuery {
protected:
    ResolverPathPartitionQueryDeprecatedIncluded() : ResolverPathPartitionQuery(includingDeprecated()) {}
};

const AnyMap kValues = ctx({{"tags", std::vector<std::any>{"x"s, "y"s}},
                            {"options", AnyMap{{"a", 1}, {"b", true}}}});

}  // namespace

TEST_F(ResolverPathPartitionQuery, ListsAndTheCatchAll) {
    auto segment = Seg("q", "\\?(.*)").partitions({listPartition(), catchAll()}).ptr();
    EXPECT_EQ(query(segment, kValues), "?tag=x&tag=y&a=1&b=true");

    // Elements without a text are left out; a list of texts is no list of values.
    EXPECT_EQ(query(segment, ctx({{"tags", std::vector<std::any>{"x"s, AnyMap{}, 3}}})), "?tag=x&tag=3");
    EXPECT_EQ(query(segment, ctx({{"tags", std::vector<std::string>{"x"}}})), "<none>");
    // Nothing to write: the segment is not written at all.
    EXPECT_EQ(query(segment, ctx({})), "<none>");
}

TEST_F(ResolverPathPartitionQuery, OptionsReadByPartitionsAreReserved) {
    auto a = withFormat(Seg("a", "a=(.*)"), {"a={options.a}"});
    a->parse.push_back(targetsRule(AnyMap{{"options.a", AnyMap{{"group", 1}}}}));
    auto nothing = withFormat(Seg("n", "n=(.*)"), {"{missing}"});
    nothing->targets["options."] = Target();  // "options." alone reserves nothing
    auto segment = Seg("q", "\\?(.*)").partitions({a, nothing, catchAll()}).ptr();
    EXPECT_EQ(query(segment, kValues), "?a=1&b=true");
}

TEST_F(ResolverPathPartitionQuery, DeprecatedPartitionsAreSkippedButStillReserve) {
    auto old = withFormat(Seg("old", "b=(.*)").flags(SegmentFlags::DEPRECATED), {"old={options.b}"});
    old->targets["options.b"] = Target();
    auto segment = Seg("q", "\\?(.*)").partitions({old, catchAll()}).ptr();
    EXPECT_EQ(query(segment, kValues), "?a=1");
}

TEST_F(ResolverPathPartitionQueryDeprecatedIncluded, DeprecatedPartitionsTakePart) {
    auto old = withFormat(Seg("old", "b=(.*)").flags(SegmentFlags::DEPRECATED), {"old={options.b}"});
    old->targets["options.b"] = Target();
    auto segment = Seg("q", "\\?(.*)").partitions({old, catchAll()}).ptr();
    EXPECT_EQ(query(segment, kValues), "?old=true&a=1");
}

TEST_F(ResolverPathPartitionQuery, PartitionSegmenterJoinsTheParts) {
    auto joined = Seg("q", "\\?(.*)").partitions({listPartition()}, "QueryParamsSegmenter").ptr();
    EXPECT_EQ(query(joined, kValues), "?tag=x&tag=y");
    auto unknown = Seg("q", "\\?(.*)").partitions({listPartition()}, "NoSuchSegmenter").ptr();
    EXPECT_EQ(query(unknown, kValues), "?tag=x&tag=y");
    // A segment that formats by its own rules does not use its partitions.
    auto own = withFormat(Seg("q", "\\?(.*)").partitions({listPartition()}), {"?own"});
    EXPECT_EQ(query(own, kValues), "?own");
}

class ResolverPathPartitionQueryMendedFaults : public ResolverPathPartitionQuery {};

TEST_F(ResolverPathPartitionQueryMendedFaults, ValuesCannotAddParameters) {
    auto res = withFormat(Seg("res", "res=(.*)"), {"res={res}"});
    res->parse.push_back(targetsRule(AnyMap{{"res", AnyMap{{"group", 1}}}}));
    auto segment = Seg("q", "\\?(.*)").partitions({listPartition(), res, catchAll()}).ptr();
    const AnyMap values = ctx({{"tags", std::vector<std::any>{"a&b=c"s, "50% off"s}},
                               {"res", "hd&admin=1"s},
                               {"options", AnyMap{{"k y", "v#1?"s}}}});
    const std::string text = query(segment, values);
    EXPECT_EQ(text, "?tag=a%26b%3Dc&tag=50%25%20off&res=hd%26admin%3D1&k%20y=v%231%3F");

    // Read back, every key and value is what was written.
    const auto parsed = impl.resolveSegmentParse(*segment, text, "/r", AnyMap(), schema);
    ASSERT_EQ(parsed.status, ResolverStatus::SUCCESS);
    const auto* tags = std::any_cast<std::vector<std::any>>(&parsed.context.at("tags"));
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(tags->at(0)), "a&b=c");
    EXPECT_EQ(std::any_cast<std::string>(tags->at(1)), "50% off");
    EXPECT_EQ(textAt(parsed.context, "res"), "hd&admin=1");
    const auto* options = std::any_cast<AnyMap>(&parsed.context.at("options"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->size(), 1u);
    EXPECT_EQ(textAt(*options, "k y"), "v#1?");
}

// Refusing empty path components leaves query values alone: an empty value
// is a parameter of its own, within a component that is not empty.
TEST_F(ResolverPathPartitionQueryMendedFaults, EmptyValuesStayParameters) {
    auto segment = Seg("q", "\\?(.*)").partitions({listPartition(), catchAll()}).ptr();
    const AnyMap values = ctx({{"tags", std::vector<std::any>{""s, "x"s}}, {"options", AnyMap{{"a", ""s}}}});
    EXPECT_EQ(query(segment, values), "?tag=&tag=x&a=");
}

namespace {

// Option names of the catch-all: a name holding a dot reads as a nested value
// and is written back as its dotted key; an empty name, or one with an empty
// part, names no option and is not read.
class ResolverPathQueryOptionNamesMendedFaults : public ResolverPathPartitionQuery {
protected:
    // The context read from the text, as a comparable text.
    std::string read(const SegmentPtr& segment, const std::string& text) {
        schema = makeSchema({segment}, "/r");
        const auto parsed = impl.resolveSegmentParse(*segment, text, "/r", AnyMap(), schema);
        EXPECT_EQ(parsed.status, ResolverStatus::SUCCESS) << text;
        last = parsed.context;
        return shown(parsed.context);
    }
    static std::string shown(const AnyMap& context) {
        std::ostringstream out;
        describeMap(out, context);
        return out.str();
    }
    AnyMap last;
};

Target fromGroup(int group, const char* type = "string") {
    Target target;
    target.group = group;
    target.type = type;
    return target;
}

SegmentPtr versionPartition() {
    auto version = withFormat(Seg("version", "v=(\\d+)"), {"v={version}"});
    version->targets["version"] = fromGroup(1, "int");
    return version;
}

}  // namespace

TEST_F(ResolverPathQueryOptionNamesMendedFaults, DottedNamesAreWrittenBackAsTheyWereRead) {
    auto segment = Seg("q", "\\?(.*)").partitions({versionPartition(), catchAll()}).ptr();
    EXPECT_EQ(read(segment, "?v=3&filter.name=hero"), "{options:{filter:{name:\"hero\",},},version:3,}");
    for (const std::string text : {"?v=3&filter.name=hero", "?v=3&a.b.c=1&a.d=2&filter.name=hero&z=9"}) {
        const std::string context = read(segment, text);
        const std::string written = query(segment, last);
        EXPECT_EQ(written, text);
        EXPECT_EQ(read(segment, written), context) << text;
    }

    // A reserved name leaves out its entry, and a reserved map the whole map.
    auto name = withFormat(Seg("name", "name=(.*)"), {"name={options.filter.name}"});
    name->targets["options.filter.name"] = fromGroup(1);
    auto ab = withFormat(Seg("ab", "ab=(.*)"), {"{missing}"});
    ab->targets["options.a"] = fromGroup(1);
    auto reserving = Seg("q", "\\?(.*)").partitions({name, ab, catchAll()}).ptr();
    const AnyMap values = ctx({{"options.filter.name", "hero"s}, {"options.filter.kind", "x"s},
                               {"options.a.b", 1}, {"options.c.d", true}});
    EXPECT_EQ(query(reserving, values), "?name=hero&c.d=true&filter.kind=x");
}

TEST_F(ResolverPathQueryOptionNamesMendedFaults, AnEmptyNameIsNotRead) {
    auto segment = Seg("q", "\\?(.*)").partitions({versionPartition(), catchAll()}).ptr();
    const std::string kept = shown(ctx({{"version", 3}, {"options.a", "1"s}}));
    for (const char* text :
         {"?v=3&a=1&=x", "?v=3&=x&a=1", "?v=3&a=1&.b=2", "?v=3&a=1&b.=2", "?v=3&a=1&b..c=2", "?v=3&a=1&%2E=2"})
        EXPECT_EQ(read(segment, text), kept) << text;
    EXPECT_EQ(read(segment, "?v=3&=x"), shown(ctx({{"version", 3}})));
}
