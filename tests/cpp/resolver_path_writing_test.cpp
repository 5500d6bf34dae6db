// Path writing: one level after another of a segment tree written from a
// context, with switch and option branches, endpoints, read-only and
// deprecated segments.

#include <cmath>
#include <limits>

#include "resolver_path_test_support.h"

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

class ResolverPathWriting : public ResolverImplTest {
protected:
    explicit ResolverPathWriting(KovraParseOptions options = {}) : ResolverImplTest(options) {
        registerCandidates(core::Registry::instance(registry_name));
    }

    KovraPathResolve write(std::vector<SegmentPtr> roots, const AnyMap& values,
                           const Endpoints& endpoints = std::nullopt) {
        schema = makeSchema(std::move(roots), "/r");
        return impl.writePathRecursive(schema->root_segments, "/r", values, schema, endpoints, 0, "",
                                       false);
    }

    std::shared_ptr<KovraSchema> schema;
};

class ResolverPathWritingDeprecatedIncluded : public ResolverPathWriting {
protected:
    ResolverPathWritingDeprecatedIncluded() : ResolverPathWriting(includingDeprecated()) {}
};

const ResolverStatus kAmbiguous = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;

}  // namespace

TEST_F(ResolverPathWriting, TreeWithoutSegmentsEndsAtTheRoot) {
    const auto whole = write({}, ctx({}));
    EXPECT_EQ(whole.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(whole.resolved_path, "/r");
    EXPECT_EQ(whole.schema_uid, "test");
    EXPECT_TRUE(whole.matches.empty());
    EXPECT_EQ(write({}, ctx({}), std::vector<std::string>{"x"}).status, ResolverStatus::PARTIAL);
}

TEST_F(ResolverPathWriting, FirstSegmentWithAMatchAnswersTheLevel) {
    const AnyMap values = ctx({{"a", "A"s}, {"b", "B"s}});
    auto result = write({withFormat(Seg("first"), {"{a}"}), withFormat(Seg("second"), {"{b}"})}, values);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/A"}));
    EXPECT_EQ(result.schema_endpoint_path, "first");
    EXPECT_EQ(textAt(result.context, "b"), "B");
    EXPECT_EQ(textAt(result.matches.front().context, "a"), "A");

    // A segment that formats but whose subtree writes nothing gives way.
    auto dead_end = Seg("first").children({withFormat(Seg("needs"), {"{missing}"})}).ptr();
    withFormat(dead_end, {"{a}"});
    result = write({dead_end, withFormat(Seg("second"), {"{b}"})}, values);
    EXPECT_EQ(result.resolved_path, "/r/B");

    // Nothing written: PARTIAL at the path reached.
    result = write({withFormat(Seg("x"), {"{missing}"})}, values);
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r");
    EXPECT_TRUE(result.matches.empty());
}

TEST_F(ResolverPathWriting, CandidatesOfOneSegmentAreMatches) {
    auto result = write({withFormat(Seg("s"), {"$candidates({pick})"})}, ctx({{"pick", "a|b|a"s}}));
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/a", "/r/b"}));
    EXPECT_EQ(result.resolved_path, "/r/a");

    result = write({withFormat(Seg("s"), {"$candidates({pick})"})}, ctx({{"pick", "a|a"s}}));
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.matches.size(), 1u);
}

TEST_F(ResolverPathWriting, ReadOnlySegmentsNeedAPlaceholderSomewhere) {
    auto read_only = withFormat(Seg("ro").flags(SegmentFlags::READONLY), {"{name}"});
    auto plain = withFormat(Seg("plain"), {"plain"});
    EXPECT_EQ(write({read_only, plain}, ctx({{"name", "n"s}})).resolved_path, "/r/plain");
    EXPECT_EQ(write({read_only, plain}, ctx({{"name", PlaceholderValue("N")}})).resolved_path, "/r/N");
    const AnyMap nested = ctx({{"name", "n"s}, {"deep.list", std::vector<std::any>{PlaceholderValue("P")}}});
    EXPECT_EQ(write({read_only, plain}, nested).resolved_path, "/r/n");
}

TEST_F(ResolverPathWriting, DeprecatedSegmentsStandAsideForTheirChildren) {
    auto child = withFormat(Seg("child"), {"{c}"});
    auto legacy = withFormat(Seg("legacy").flags(SegmentFlags::DEPRECATED).children({child}), {"old"});
    auto plain = withFormat(Seg("plain"), {"{p}"});

    auto result = write({legacy, plain}, ctx({{"c", "C"s}, {"p", "P"s}}));
    EXPECT_EQ(result.resolved_path, "/r/P");
    EXPECT_FALSE(result.used_deprecated_traversal);

    result = write({legacy, plain}, ctx({{"c", "C"s}}));
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/C");  // no component of the deprecated segment
    EXPECT_EQ(result.schema_endpoint_path, "child");
    EXPECT_TRUE(result.used_deprecated_traversal);
}

TEST_F(ResolverPathWritingDeprecatedIncluded, DeprecatedSegmentsTakeTheirPlace) {
    auto child = withFormat(Seg("child"), {"{c}"});
    auto legacy = withFormat(Seg("legacy").flags(SegmentFlags::DEPRECATED).children({child}), {"old"});
    const auto result = write({legacy, withFormat(Seg("plain"), {"{p}"})}, ctx({{"c", "C"s}, {"p", "P"s}}));
    EXPECT_EQ(result.resolved_path, "/r/old/C");
    EXPECT_EQ(result.schema_endpoint_path, "legacy.child");
    EXPECT_TRUE(result.used_deprecated_traversal);

    // The second pass of the deprecated comparison tries deprecated segments only.
    impl.deprecated_pass = true;
    const auto only = write({withFormat(Seg("plain"), {"{p}"}), legacy}, ctx({{"c", "C"s}, {"p", "P"s}}));
    impl.deprecated_pass = false;
    EXPECT_EQ(only.resolved_path, "/r/old/C");
}

TEST_F(ResolverPathWriting, SwitchBranches) {
    auto kind = Seg("kind")
                    .branch("shots", {withFormat(Seg("shot"), {"{shot}"})})
                    .branch("assets", {withFormat(Seg("asset"), {"{asset}"})})
                    .children({withFormat(Seg("misc"), {"{misc}"})})
                    .ptr();
    withFormat(kind, {"{kind}"});

    // The component names a branch: that branch alone, else the default children.
    auto result = write({kind}, ctx({{"kind", "shots"s}, {"shot", "sh1"s}, {"asset", "a1"s}}));
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/shots/sh1"}));
    result = write({kind}, ctx({{"kind", "shots"s}, {"asset", "a1"s}, {"misc", "m"s}}));
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/shots/m"}));

    // Any other component: every branch in key order, each success kept.
    result = write({kind}, ctx({{"kind", "other"s}, {"shot", "sh1"s}, {"asset", "a1"s}, {"misc", "m"s}}));
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/other/a1", "/r/other/sh1"}));
    EXPECT_EQ(result.matches.back().schema_endpoint_path, "kind.shot");

    // A single switch branch that writes nothing, without default children, is a leaf.
    auto single = withFormat(Seg("single").branch("x", {withFormat(Seg("no"), {"{missing}"})}), {"s"});
    EXPECT_EQ(paths(write({single}, ctx({})).matches), (std::vector<std::string>{"/r/s"}));
    // Two of them are no leaf: nothing is written.
    auto two = withFormat(Seg("two")
                              .branch("x", {withFormat(Seg("no"), {"{missing}"})})
                              .branch("y", {withFormat(Seg("no"), {"{missing}"})}),
                          {"t"});
    EXPECT_EQ(write({two}, ctx({})).status, ResolverStatus::PARTIAL);
}

TEST_F(ResolverPathWriting, OptionBranchesOfASegmentThatDoesNotFormat) {
    // Formats only with "option" set, and only when the option is not "boom".
    auto kind = Seg("kind")
                    .branch("boom", {withFormat(Seg("b"), {"{any}"})})
                    .branch("vfx", {withFormat(Seg("v"), {"{any}"})})
                    .ptr();
    kind->format.push_back(whenRule({"$candidates({option})"}, {"option"}));
    auto result = write({kind}, ctx({{"any", "x"s}}));
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/vfx/x"}));

    // With endpoints, options whose branch endpoint is requested come first.
    auto tagged = Seg("tagged").branch("film", {withFormat(Seg("f"), {"{any}"})}).ptr();
    tagged->branch_endpoints = {{"film", "film_end"}, {"vfx", "vfx_end"}};
    tagged->format.push_back(whenRule({"{option}"}, {"option"}));
    result = write({tagged}, ctx({{"any", "x"s}}), std::vector<std::string>{"vfx_end"});
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/vfx");
    EXPECT_EQ(result.schema_endpoint, "vfx_end");
    EXPECT_EQ(write({tagged}, ctx({{"any", "x"s}})).resolved_path, "/r/film/x");
    // A branch endpoint that is requested ends the path at the branching segment.
    result = write({tagged}, ctx({{"any", "x"s}, {"option", "film"s}}),
                   std::vector<std::string>{"seq.film_end"});
    EXPECT_EQ(result.resolved_path, "/r/film");
    EXPECT_EQ(result.schema_endpoint, "seq.film_end");
}

TEST_F(ResolverPathWriting, EndpointsCollectTheSegmentAndWhatLiesBelow) {
    auto shot = Seg("shot").endpoint("shot").children({withFormat(Seg("task"), {"$candidates({tasks})"})}).ptr();
    withFormat(shot, {"{shot}"});
    auto seq = withFormat(Seg("seq").children({shot}), {"{seq}"});
    const AnyMap values = ctx({{"seq", "sq1"s}, {"shot", "sh1"s}, {"tasks", "comp|anim"s}});

    auto result = write({seq}, values, std::vector<std::string>{"shot"});
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(paths(result.matches),
              (std::vector<std::string>{"/r/sq1/sh1/comp", "/r/sq1/sh1/anim", "/r/sq1/sh1"}));
    for (const auto& match : result.matches) {
        EXPECT_EQ(match.schema_endpoint, "shot");
        EXPECT_EQ(match.schema_endpoint_path, "seq.shot");
    }
    // A dotted request finds an undotted endpoint.
    EXPECT_EQ(write({seq}, values, std::vector<std::string>{"seq.shot"}).matches.size(), 3u);
    // The name itself, or a dotted name ending in "." and it; nothing else.
    const std::vector<std::pair<std::string, std::size_t>> requests = {
        {"shot", 3}, {"a.seq.shot", 3}, {"xshot", 0}, {".shot", 0}, {"shot.", 0},
        {"sho", 0},  {"shots", 0},      {"seq_shot", 0}, {"", 0},
    };
    for (const auto& [request, found] : requests)
        EXPECT_EQ(write({seq}, values, std::vector<std::string>{request}).matches.size(), found) << request;

    // A leaf that is no requested endpoint only moves its level's partial
    // path on; a level above keeps its own.
    result = write({seq}, values, std::vector<std::string>{"asset"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r");
    result = write({withFormat(Seg("short"), {"ab"}), withFormat(Seg("long"), {"abcd"})}, values,
                   std::vector<std::string>{"asset"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r/abcd");
    // An empty list asks for endpoints too: no leaf is a match.
    EXPECT_EQ(write({seq}, values, std::vector<std::string>{}).status, ResolverStatus::PARTIAL);
}

TEST_F(ResolverPathWriting, PartitionedSegmentsWriteTheirQueryString) {
    auto tags = withFormat(Seg("tags"), {"tag={tags[*]}"});
    auto query = Seg("query", "\\?(.*)").partitions({tags}).ptr();
    auto root = withFormat(Seg("name").children({query}), {"{name}"});
    const auto result = write({root}, ctx({{"name", "n"s}, {"tags", std::vector<std::any>{"x"s, "y"s}}}));
    EXPECT_EQ(result.resolved_path, "/r/n/?tag=x&tag=y");
}

TEST_F(ResolverPathWriting, DecisionsAreLogged) {
    auto kind = Seg("kind").branch("a", {withFormat(Seg("leaf"), {"{x}"})}).ptr();
    withFormat(kind, {"{kind}"});
    LogCapture logs;
    setVerbosity(Verbosity::Flow);
    write({kind}, ctx({{"kind", "a"s}, {"x", "1"s}}));
    const std::string text = logs.take();
    for (const char* line : {"Write path for 'kind': '/r' -> '/r/a'",
                             "Segment 'kind' has 1 branches, 0 default children",
                             "Trying switch branch 'a' with 1 segs",
                             "Branch 'a' result: status=1, path='/r/a/1'"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ResolverPathWriting, PasswordsStayOutOfTheLog) {
    schema = makeSchema({withFormat(Seg("folder"), {"{folder}"})}, "sftp://me:secret@host/base");
    schema->info.segmenter_uid = "URISegmenter";
    LogCapture logs;
    setVerbosity(Verbosity::Flow);
    const auto result = impl.writePathRecursive(schema->root_segments, schema->info.root_path,
                                                ctx({{"folder", "f"s}}), schema, std::nullopt, 0, "",
                                                false);
    EXPECT_EQ(result.resolved_path, "sftp://me:secret@host/base/f");
    const std::string text = logs.take();
    EXPECT_NE(text.find("'sftp://me:***@host/base' -> 'sftp://me:***@host/base/f'"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

class ResolverPathWritingMendedFaults : public ResolverPathWriting {};

TEST_F(ResolverPathWritingMendedFaults, DepthGuardIsAFailure) {
    // A chain 103 levels deep: the guard stops it at depth 101.
    SegmentPtr chain = withFormat(Seg("leaf"), {"x"});
    for (int i = 0; i < 102; ++i) chain = withFormat(Seg("level").children({chain}), {"x"});
    const auto result = write({chain}, ctx({}));
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_TRUE(result.matches.empty());

    // 100 levels below the top still write.
    SegmentPtr fits = withFormat(Seg("leaf"), {"x"});
    for (int i = 0; i < 100; ++i) fits = withFormat(Seg("level").children({fits}), {"x"});
    EXPECT_EQ(write({fits}, ctx({})).status, ResolverStatus::SUCCESS);
}

TEST_F(ResolverPathWritingMendedFaults, ComponentsNeverLeaveTheirPlace) {
    auto name = withFormat(Seg("name"), {"{name}"});
    auto fallback = withFormat(Seg("fallback"), {"safe"});
    for (const std::string bad : {"..", ".", "a/b", "..\\up", "/abs", "x/../../etc"}) {
        const auto result = write({name, fallback}, ctx({{"name", bad}}));
        EXPECT_EQ(result.resolved_path, "/r/safe") << bad;
    }
    EXPECT_EQ(write({name}, ctx({{"name", "a..b"s}})).resolved_path, "/r/a..b");
    // Of several candidates, only the sound ones are written.
    const auto some = write({withFormat(Seg("s"), {"$candidates({pick})"})}, ctx({{"pick", "ok|..|x/y"s}}));
    EXPECT_EQ(paths(some.matches), (std::vector<std::string>{"/r/ok"}));

    LogCapture logs;
    setVerbosity(Verbosity::Flow);
    write({name}, ctx({{"name", "../x"s}}));
    EXPECT_NE(logs.take().find("Write refused for 'name': component '../x'"), std::string::npos);
}

// An empty component would vanish in the join and move every level below it up.
class ResolverPathWritingEmptyComponentMendedFaults : public ResolverPathWriting {};

TEST_F(ResolverPathWritingEmptyComponentMendedFaults, EmptyComponentsAreRefusedLikeEscapingOnes) {
    auto name = withFormat(Seg("name"), {"{name}"});
    auto fallback = withFormat(Seg("fallback"), {"safe"});
    const AnyMap empty_text = ctx({{"name", ""s}});
    const AnyMap empty_placeholder = ctx({{"name", PlaceholderValue("")}});
    for (const AnyMap* values : {&empty_text, &empty_placeholder}) {
        EXPECT_EQ(write({name, fallback}, *values).resolved_path, "/r/safe");
        const auto alone = write({name}, *values);
        EXPECT_EQ(alone.status, ResolverStatus::PARTIAL);
        EXPECT_EQ(alone.resolved_path, "/r");
    }
    // Of several candidates, the empty ones are left out.
    const auto some = write({withFormat(Seg("s"), {"$candidates({pick})"})}, ctx({{"pick", "ok||x"s}}));
    EXPECT_EQ(paths(some.matches), (std::vector<std::string>{"/r/ok", "/r/x"}));

    LogCapture logs;
    setVerbosity(Verbosity::Flow);
    write({name}, empty_text);
    EXPECT_NE(logs.take().find("Write refused for 'name': component '' would leave its place in the path"),
              std::string::npos);
}

// A number that is not finite (NaN, an infinity) formatted into a component
// used to be written with SUCCESS ("shot_vnan.exr"), and no such path reads
// back: such a component is refused as an empty one is.
namespace {

class ResolverNonFiniteValueMendedFaults : public SchemaFilesTest {};
class NulBytesNeverEnterPathsOrContexts : public SchemaFilesTest {};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A shot folder and its versioned files; the file's component is written by
// `file_format`, the shot's by `shot_format`.
std::string versions(const std::string& shot_format, const std::string& file_format) {
    return "paths: { shot: { pattern: '[a-z0-9]+', target: 'shot', format: \"" + shot_format +
           "\", paths: { file: { pattern: '([a-z]+)_v(\\\\d+)\\\\.exr', endpoint: 'file', targets: {"
           " name: { group: 1 }, version: { group: 2, type: 'int' } }, format: " +
           file_format + " } } } }";
}

const char* const kQuery = R"(paths: { server: { pattern: '[a-z]+', target: 'server', format: '{server}', paths: {
  query: { pattern: '\\?(.*)', endpoint: 'query', partition_segmenter: 'QueryParamsSegmenter',
    partitions: [
    { name: 'version', pattern: 'v=(\\d+)', format: 'v={version}',
      targets: { version: { group: 1, type: 'int' } } },
    { name: 'tag', pattern: 'tag=(\\w+)', format: 'tag={tags[*]}',
      targets: { tags: { group: 1, is_array: true } } },
    { name: 'other', pattern: '(\\w+)=(\\w*)', is_fallback: true, format: '$K=$V',
      parse: { targets: { 'options.{group[1]}': { group: 2 } } } } ] } } } })";

// The kind is written only once a case names it as the entry "option".
const char* const kSwitched = R"(paths: { kind: { pattern: '[a-z]+_x\\d+', format: '{option}_x{scale}', switch: [
  { value: 'shots', paths: { shot: { pattern: 'sh\\d+', target: 'shot', endpoint: 'shot' } } } ] } })";

}  // namespace

TEST_F(ResolverNonFiniteValueMendedFaults, NonFiniteNumbersAreNotWritten) {
    schema("plain", versions("{shot}", "'{name}_v{version:03d}.exr'"), "/p");
    // The second rule does not stand in for a refused component.
    schema("rules",
           versions("{shot}", "[{ expression: '{name}_v{version:03d}.exr' }, { expression: '{name}_v001.exr' }]"),
           "/r");
    schema("called", versions("$lower({shot})", "'{name}_v{version:03d}.exr'"), "/c");
    schema("query", kQuery, "media://", "URISegmenter");
    schema("switched", kSwitched, "/w");
    struct Case {
        const char* name;
        const char* uid;
        AnyMap values;
        const char* endpoint;
        std::string written;  // the root when nothing is written
        bool success;
    };
    const std::vector<Case> cases = {
        {"nan", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", kNan}}), "file", "/p", false},
        {"inf", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", kInf}}), "file", "/p", false},
        {"-inf", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", -kInf}}), "file", "/p",
         false},
        {"-nan", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", -kNan}}), "file", "/p",
         false},
        {"nan before another rule", "rules", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", kNan}}),
         "file", "/r", false},
        {"nan through a functor", "called", ctx({{"shot", kNan}, {"name", "shot"s}, {"version", 3}}), "file",
         "/c", false},
        {"nan in a query value", "query", ctx({{"server", "main"s}, {"version", kNan}}), "query", "media://",
         false},
        {"inf in a query list", "query", ctx({{"server", "main"s}, {"tags", std::vector<std::any>{"a"s, kInf}}}),
         "query", "media://", false},
        {"nan in the query options", "query", ctx({{"server", "main"s}, {"options", AnyMap{{"res", kNan}}}}),
         "query", "media://", false},
        {"nan through a switch option", "switched", ctx({{"scale", kNan}, {"shot", "sh1"s}}), "shot", "/w",
         false},
        // Finite numbers are written as before.
        {"an integer", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", 7}}), "file",
         "/p/sh1/shot_v007.exr", true},
        {"a finite real", "plain", ctx({{"shot", "sh1"s}, {"name", "shot"s}, {"version", 7.0}}), "file",
         "/p/sh1/shot_v7.exr", true},
        {"a finite real through a functor", "called", ctx({{"shot", 10.0}, {"name", "shot"s}, {"version", 3}}),
         "file", "/c/10/shot_v003.exr", true},
        {"a finite real in a query", "query", ctx({{"server", "main"s}, {"version", 3.0}}), "query",
         "media://main?v=3", true},
        {"an integer through a switch option", "switched", ctx({{"scale", 2}, {"shot", "sh1"s}}), "shot",
         "/w/shots_x2/sh1", true},
    };
    auto r = resolver();
    for (const auto& c : cases) {
        const std::vector<std::string> endpoint = {c.endpoint};
        const auto result = r.pathFromContext(c.values, endpoint, std::vector<std::string>{c.uid}, false);
        EXPECT_EQ(result.resolved_path, c.written) << c.name;
        if (!c.success) {
            EXPECT_EQ(result.status, ResolverStatus::PARTIAL) << c.name;
            EXPECT_FALSE(result.schema_endpoint) << c.name;
            continue;
        }
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS) << c.name;
        // What is written reads back.
        const auto read = r.contextFromPath(c.written, endpoint, std::vector<std::string>{c.uid});
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS) << c.name;
    }
}

// A NUL byte never enters a written path (a system call would see the path
// end there) nor, from a path component, the context.
TEST_F(NulBytesNeverEnterPathsOrContexts, WritingAndReading) {
    schema("names", "paths: { name: { pattern: '[^/]+', target: 'name' }, safe_fallback: { pattern: 'safe' } }");
    auto r = resolver();
    for (const std::string& bad : {"a\0b"s, "\0"s, "ab\0"s}) {
        const auto written = r.pathFromContext(ctx({{"name", bad}}), std::nullopt, std::nullopt);
        EXPECT_EQ(written.resolved_path, "/r/safe");
        const auto read = r.contextFromPath("/r/" + bad, std::nullopt, std::nullopt);
        EXPECT_EQ(read.status, ResolverStatus::ERROR);
        EXPECT_EQ(textAt(read.context, "name"), "<missing>");
    }
    EXPECT_EQ(r.pathFromContext(ctx({{"name", "ab"s}}), std::nullopt, std::nullopt).resolved_path, "/r/ab");
    EXPECT_EQ(textAt(r.contextFromPath("/r/ab", std::nullopt, std::nullopt).context, "name"), "ab");
}
