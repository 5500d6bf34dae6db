#include "resolver_path_test_support.h"

#include <kovra/resolvers/generic_resolver.h>

#include "log_capture.h"

using namespace kovra;
using namespace resolver_test;
using namespace path_test;
using namespace std::string_literals;
using resolvers::GenericResolver;

namespace {

// Schema files in a temporary folder on KOVRA_SCHEMA_PATH, and resolvers on a
// registry of the test's own.
class ResolverContextFromPath : public ::testing::Test {
protected:
    ResolverContextFromPath() : env("KOVRA_SCHEMA_PATH", dir.str()) {}

    void schema(const std::string& uid, const std::string& body, const std::string& root = "/prod",
                const std::string& segmenter = "FilesystemSegmenter") {
        dir.write(uid + ".kovra", "{ uid: '" + uid + "', root_path: '" + root + "', segmenter: '" +
                                      segmenter + "', " + body + " }");
    }

    GenericResolver resolver(KovraParseOptions options = {}, const std::string& filter = "") {
        return GenericResolver(options, filter, registry_name);
    }

    KovraContextResolve resolve(const std::string& path,
                                const std::optional<std::vector<std::string>>& endpoint = std::nullopt,
                                const std::optional<std::vector<std::string>>& schemas = std::nullopt) {
        auto r = resolver();
        return r.contextFromPath(path, endpoint, schemas);
    }

    TempDir dir;
    ScopedEnv env;
    std::string registry_name = uniqueRegistryName("ctx");
};

const char* const kShotTree =
    "paths: { project: { pattern: '[a-z]+', target: 'project', endpoint: 'project', paths: {"
    "  shot: { pattern: 'sh(\\\\d+)', targets: { shot: { group: 1, type: 'int' } }, endpoint: 'shot' } } } }";

void expectErrorOnly(const KovraContextResolve& result, const std::string& path) {
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.source_path, path);
    EXPECT_FALSE(result.resolved_path);
    EXPECT_FALSE(result.unresolved_path);
    EXPECT_FALSE(result.schema_uid);
    EXPECT_FALSE(result.schema_endpoint);
    EXPECT_TRUE(result.context.empty());
    EXPECT_TRUE(result.matches.empty());
}

}  // namespace

TEST_F(ResolverContextFromPath, SuccessCarriesContextSchemaAndEndpoint) {
    schema("shots", kShotTree);
    const auto result = resolve("/prod/demo/sh010");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.source_path, "/prod/demo/sh010");
    EXPECT_EQ(result.resolved_path, "/prod/demo/sh010");
    EXPECT_EQ(result.schema_uid, "shots");
    EXPECT_EQ(result.schema_endpoint, "shot");
    EXPECT_EQ(result.schema_endpoint_path, "project.shot");
    EXPECT_EQ(textAt(result.context, "project"), "demo");
    EXPECT_EQ(intAt(result.context, "shot"), 10);
    EXPECT_FALSE(result.used_deprecated_traversal);
    EXPECT_TRUE(result.matches.empty());
}

TEST_F(ResolverContextFromPath, PartialAndErrorResults) {
    schema("shots", kShotTree);
    const auto partial = resolve("/prod/demo/sh010/comp/file.exr");
    EXPECT_EQ(partial.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(partial.resolved_path, "/prod/demo/sh010");
    EXPECT_EQ(partial.unresolved_path, "/comp/file.exr");
    EXPECT_EQ(partial.schema_uid, "shots");
    EXPECT_EQ(partial.source_path, "/prod/demo/sh010/comp/file.exr");
    EXPECT_EQ(intAt(partial.context, "shot"), 10);

    expectErrorOnly(resolve("/elsewhere/demo"), "/elsewhere/demo");
    // A component no segment accepts: the stopped walk has no resolved path.
    expectErrorOnly(resolve("/prod/demo/nope"), "/prod/demo/nope");
    expectErrorOnly(resolve("/prod/Demo1"), "/prod/Demo1");
}

TEST_F(ResolverContextFromPath, LongestPartialWinsFirstOnTies) {
    // Same root: candidates come longer uid first.
    schema("deep", "paths: { a: { pattern: 'a', paths: { b: { pattern: 'b' } } } }");
    schema("shallow_tie", "paths: { a: { pattern: 'a', paths: { x: { pattern: 'b' } } } }");
    schema("z", "paths: { a: { pattern: 'a' } }");
    const auto result = resolve("/prod/a/b/c");
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/prod/a/b");
    EXPECT_EQ(result.schema_uid, "shallow_tie");  // listed before "deep", same length
}

TEST_F(ResolverContextFromPath, EndpointFilterRejectsOtherSuccesses) {
    schema("assets_long", "paths: { x: { pattern: 'x', endpoint: 'asset' } }");
    schema("shots", "paths: { x: { pattern: 'x', endpoint: 'shot' } }");
    auto r = resolver();
    EXPECT_EQ(r.contextFromPath("/prod/x", std::nullopt, std::nullopt).schema_uid, "assets_long");
    const auto asked = r.contextFromPath("/prod/x", std::vector<std::string>{"shot"}, std::nullopt);
    EXPECT_EQ(asked.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(asked.schema_uid, "shots");
    // Nothing may succeed with an empty list, and rejected successes are no partials.
    expectErrorOnly(r.contextFromPath("/prod/x", std::vector<std::string>{}, std::nullopt), "/prod/x");
    expectErrorOnly(r.contextFromPath("/prod/x", std::vector<std::string>{"Shot"}, std::nullopt),
                    "/prod/x");
}

TEST_F(ResolverContextFromPath, SegmentLimitCutsTheComponents) {
    schema("two", "paths: { a: { pattern: '\\\\w+', paths: { b: { pattern: '\\\\w+' } } } }");
    KovraParseOptions options;
    options.segment_limit = SegmentLimit(2);
    auto limited = resolver(options);
    const auto result = limited.contextFromPath("/prod/a/b/c/d", std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/prod/a/b");
    EXPECT_EQ(result.source_path, "/prod/a/b/c/d");

    options.segment_limit = SegmentLimit(std::pair(-2, 4));
    auto sliced = resolver(options);
    EXPECT_EQ(sliced.contextFromPath("/prod/a/b/c/d", std::nullopt, std::nullopt).resolved_path,
              "/prod/c/d");
}

TEST_F(ResolverContextFromPath, LaterCandidatesAreNotLoadedAfterASuccess) {
    schema("first_long", "paths: { x: { pattern: 'x' } }");
    schema("second", "paths: { x: { pattern: 'x' } }");
    EXPECT_EQ(resolve("/prod/x").schema_uid, "first_long");
    auto& registry = core::Registry::instance(registry_name);
    EXPECT_TRUE(registry.getSchema("first_long"));
    EXPECT_FALSE(registry.getSchema("second"));
}

TEST_F(ResolverContextFromPath, SchemaFiltersAndDefaultFilter) {
    schema("alpha", "paths: { x: { pattern: 'x', endpoint: 'a' } }");
    schema("beta", "paths: { x: { pattern: 'x', endpoint: 'b' } }");
    auto filtered = resolver({}, "b*");
    EXPECT_EQ(filtered.contextFromPath("/prod/x", std::nullopt, std::nullopt).schema_uid, "beta");
    EXPECT_EQ(filtered.contextFromPath("/prod/x", std::nullopt, std::vector<std::string>{"al*"}).schema_uid,
              "alpha");
    // An empty list is no filter at all (not the default filter either).
    EXPECT_EQ(filtered.contextFromPath("/prod/x", std::nullopt, std::vector<std::string>{}).schema_uid,
              "alpha");

    auto none = resolver({}, "no_such_schema");
    expectErrorOnly(none.contextFromPath("/prod/x", std::nullopt, std::nullopt), "/prod/x");
}

TEST_F(ResolverContextFromPath, SchemaFromPathIgnoresTheDefaultFilter) {
    schema("x_schema", "paths: {}", "/prod/x");
    schema("y_schema", "paths: {}", "/prod/y");
    auto r = resolver({}, "x_schema");
    EXPECT_EQ(r.schemaFromPath("/prod/y/file"), "y_schema");
    EXPECT_EQ(r.schemaFromPath("/prod/x/file"), "x_schema");
    EXPECT_FALSE(r.schemaFromPath("/other"));
    // Nothing was built to answer.
    EXPECT_FALSE(core::Registry::instance(registry_name).getSchema("y_schema"));
}

TEST_F(ResolverContextFromPath, CandidatesPerPatternInPatternOrder) {
    schema("abc", "paths: {}");
    schema("abd", "paths: {}");
    resolvers::GenericResolver::Impl impl(core::Registry::instance(registry_name), {}, registry_name, "");
    std::vector<std::string> uids;
    for (const auto& info : impl.getMatchingSchemas(std::vector<std::string>{"abc", "a*"}, std::nullopt))
        uids.push_back(info.uid);
    ASSERT_EQ(uids.size(), 3u);
    EXPECT_EQ(uids[0], "abc");
    EXPECT_EQ(impl.getMatchingSchemas(std::vector<std::string>{}, std::nullopt).size(), 2u);
    EXPECT_TRUE(impl.initialized);
}

TEST_F(ResolverContextFromPath, ResolverDoesNothingBeforeItsFirstOperation) {
    auto r = resolver();
    schema("late", "paths: { x: { pattern: 'x' } }");  // written after construction
    EXPECT_EQ(r.contextFromPath("/prod/x", std::nullopt, std::nullopt).schema_uid, "late");

    GenericResolver moved = std::move(r);
    EXPECT_EQ(moved.contextFromPath("/prod/x", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    r = resolver();
    EXPECT_EQ(r.availableTemplates(std::nullopt).size(), 0u);
}

TEST_F(ResolverContextFromPath, MissingSegmenterSkipsTheCandidateWithAWarning) {
    schema("broken_long", "paths: { x: { pattern: 'x' } }", "/prod", "NoSuchSegmenter");
    schema("good", "paths: { x: { pattern: 'x' } }");
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    const auto result = resolve("/prod/x");
    const std::string logs = capture.take();
    EXPECT_EQ(result.schema_uid, "good");
    EXPECT_NE(logs.find("Schema 'broken_long' names segmenter 'NoSuchSegmenter', which is not registered"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("contextFromPath: /prod/x"), std::string::npos) << logs;
}

TEST_F(ResolverContextFromPath, DeprecatedFoldersInBothModes) {
    schema("legacy",
           "paths: { old: { pattern: '_old', deprecated: true, paths: {"
           "  shot: { pattern: 'sh\\\\d+', target: 'shot', endpoint: 'shot' } } } }");
    const auto spliced = resolve("/prod/sh010");
    EXPECT_EQ(spliced.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(spliced.used_deprecated_traversal);
    EXPECT_EQ(spliced.schema_endpoint_path, "shot");
    expectErrorOnly(resolve("/prod/_old/sh010"), "/prod/_old/sh010");

    KovraParseOptions options;
    options.include_deprecated = true;
    auto with_old = resolver(options);
    const auto kept = with_old.contextFromPath("/prod/_old/sh010", std::nullopt, std::nullopt);
    EXPECT_EQ(kept.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(kept.schema_endpoint_path, "old.shot");
    EXPECT_TRUE(kept.used_deprecated_traversal);
}

TEST_F(ResolverContextFromPath, PartitionsAndParseRulesFromSchemaFiles) {
    schema("render",
           "paths: { render: { pattern: '[a-z]+(\\\\?.*)', target: 'pass',"
           "  parse: { expressions: ['$upper_case({value}) -> code'], targets: { code: 'code' } },"
           "  partition_segmenter: 'QueryParamsSegmenter',"
           "  partitions: ["
           "    { name: 'res', pattern: 'res=(\\\\w+)', targets: { res: { group: 1 } } },"
           "    { name: 'other', pattern: '(\\\\w+)=(\\\\w*)', is_fallback: true,"
           "      parse: { targets: { 'opt.{group[1]}': { group: 2 } } } } ] } }");
    const auto result = resolve("/prod/beauty?res=hd&fps=24");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "pass"), "beauty?res=hd&fps=24");
    EXPECT_EQ(textAt(result.context, "code"), "BEAUTY?RES=HD&FPS=24");
    EXPECT_EQ(textAt(result.context, "res"), "hd");
    EXPECT_EQ(textAt(result.context, "opt.fps"), "24");
}

// A URI root that names a host or folders reads only the URIs that begin with
// them, and what it reads writes back to the path read. A root of a scheme
// alone keeps the host as the first component.
using ResolverUriRootHostMendedFaults = ResolverContextFromPath;

TEST_F(ResolverUriRootHostMendedFaults, OtherHostsAreNotReadAndReadPathsWriteBack) {
    const std::string tree =
        "paths: { who: { pattern: '[^?]+', target: 'who', endpoint: 'who', paths: {"
        "  t: { pattern: '[^?]+', target: 't', endpoint: 't' } } } }";
    schema("srv", tree, "media://srv", "URISegmenter");
    schema("proj", tree, "media://srv/proj", "URISegmenter");
    struct Case {
        const char* path;
        ResolverStatus status;
        const char* uid;
        AnyMap context;
        const char* resolved;
    };
    using S = std::string;
    const Case cases[] = {
        {"media://srv/x", ResolverStatus::SUCCESS, "srv", {{"who", S("x")}}, "media://srv/x"},
        {"media://srv/x/y", ResolverStatus::SUCCESS, "srv", {{"who", S("x")}, {"t", S("y")}}, "media://srv/x/y"},
        {"MEDIA://Srv/x", ResolverStatus::SUCCESS, "srv", {{"who", S("x")}}, "media://srv/x"},
        {"media://srv/proj/x", ResolverStatus::SUCCESS, "proj", {{"who", S("x")}}, "media://srv/proj/x"},
        {"media://srv/projects/x", ResolverStatus::SUCCESS, "srv", {{"who", S("projects")}, {"t", S("x")}},
         "media://srv/projects/x"},
        {"media://other/x", ResolverStatus::ERROR, nullptr, {}, nullptr},
        {"media://srvx/y", ResolverStatus::ERROR, nullptr, {}, nullptr},
        {"media://srv:8080/x", ResolverStatus::ERROR, nullptr, {}, nullptr},
    };
    auto r = resolver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = r.contextFromPath(c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(r.schemaFromPath(c.path), c.uid ? std::optional<std::string>(c.uid) : std::nullopt);
        if (!c.uid) {
            expectErrorOnly(read, c.path);
            continue;
        }
        EXPECT_EQ(read.schema_uid, c.uid);
        EXPECT_EQ(textAt(read.context, "who"), textAt(c.context, "who"));
        EXPECT_EQ(read.context.count("t"), c.context.count("t"));
        EXPECT_EQ(read.resolved_path, c.resolved);
        const auto written = r.pathFromContext(read.context, std::vector<std::string>{*read.schema_endpoint},
                                               std::vector<std::string>{c.uid});
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(written.resolved_path, c.resolved);
    }

    // Beside a root of the scheme alone, other hosts go to that one, host first.
    schema("any", tree, "media://", "URISegmenter");
    auto with_any = resolver();
    const auto other = with_any.contextFromPath("media://other/x", std::nullopt, std::nullopt);
    EXPECT_EQ(other.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(other.schema_uid, "any");
    EXPECT_EQ(textAt(other.context, "who"), "other");
    EXPECT_EQ(textAt(other.context, "t"), "x");
    EXPECT_EQ(other.resolved_path, "media://other/x");
    EXPECT_EQ(with_any.contextFromPath("media://srv/x", std::nullopt, std::nullopt).schema_uid, "srv");
}

TEST(ResolverContextFromPathMendedFaults, HugePathsDoNotCrash) {
    TempDir dir;
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    dir.write("s.kovra",
              "{ uid: 's', root_path: '/prod', segmenter: 'FilesystemSegmenter',"
              "  paths: { a: { pattern: '[a-z]+', paths: { b: { } } } } }");
    GenericResolver r({}, "", uniqueRegistryName("huge"));
    const std::string huge(1 << 20, 'a');
    const auto one_component = r.contextFromPath("/prod/" + huge, std::nullopt, std::nullopt);
    EXPECT_EQ(one_component.status, ResolverStatus::SUCCESS);

    std::string many = "/prod/a";
    while (many.size() < (1u << 20)) many += "/b";
    const auto many_components = r.contextFromPath(many, std::nullopt, std::nullopt);
    EXPECT_EQ(many_components.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(many_components.resolved_path, "/prod/a/b");
}

TEST(ResolverContextFromPathMendedFaults, LoggedUriPasswordsAreMasked) {
    TempDir dir;
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    dir.write("web.kovra",
              "{ uid: 'web', root_path: 'proj://', segmenter: 'URISegmenter',"
              "  paths: { host: { target: 'host', paths: { item: { target: 'item' } } } } }");
    GenericResolver r({}, "", uniqueRegistryName("uri"));
    LogCapture capture;
    setVerbosity(Verbosity::Flow);
    const auto result = r.contextFromPath("proj://bob:s3cret@server/a", std::nullopt, std::nullopt);
    const std::string logs = capture.take();
    EXPECT_EQ(logs.find("s3cret"), std::string::npos) << logs;
    EXPECT_NE(logs.find("contextFromPath: proj://bob:***@server/a"), std::string::npos) << logs;
    // The context itself keeps what the path says.
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
}

// The context a read writes, value by value, along the dotted keys of its
// segments.
namespace {

using loader_test::contains;

using ContextWriterMendedFaults = SchemaFilesTest;
class RunTimeKeyPartsMendedFaults : public SchemaFilesTest {};

constexpr std::size_t kMaxParts = 1000;  // the most parts a key may have
const std::string kLong = dotted(kMaxParts + 1);

}  // namespace

// A segment's values written along key paths of more parts than the writer
// keeps the maps of: after a path of seven parts, the next path read the kept
// maps past their end (a wrong map, or a crash) where the two paths agree.
TEST_F(ContextWriterMendedFaults, LongKeyPathsSharingTheirFirstPartsLandWhereTheySay) {
    // Written in name order: each path agrees with the one before on more
    // parts than the writer keeps, or on fewer.
    const std::vector<std::string> keys = {"a.b.c.d.e.f.g", "a.b.c.d.e.z", "a.b.c.d.e.z2.y.x.w", "a.b.c.d.q",
                                           "a.b.c.d.r.s.t.u", "a.b.v"};
    std::string targets;
    for (std::size_t n = 0; n < keys.size(); ++n)
        targets += "'" + keys[n] + "': { group: " + std::to_string(n % 2 + 1) + " }, ";
    schema("long", "paths: { shot: { pattern: '(\\\\w+)_(\\\\w+)', targets: { " + targets + "} } }");
    auto r = resolver();
    const auto read = r.contextFromPath("/r/x_y", std::nullopt, std::nullopt);
    ASSERT_EQ(read.status, ResolverStatus::SUCCESS);
    for (std::size_t n = 0; n < keys.size(); ++n) EXPECT_EQ(textAt(read.context, keys[n]), n % 2 ? "y" : "x") << keys[n];
}

// Keys that no schema file names, and so no loading refuses: a partition's
// key made from the item it reads ("options.{group[1]}" with a query key of
// 100,000 dots), and a target key set on a tree in place. Each nested the
// context 100,000 deep, and writing it back overflowed the stack. Such a value
// is not set, with a warning; the rest of the path still reads.
TEST_F(RunTimeKeyPartsMendedFaults, KeysOfTooManyPartsSetNoValue) {
    schema("query", "paths: { server: { pattern: '[a-z]+', target: 'server', paths: { query: {"
                    " pattern: '\\\\?(.*)', endpoint: 'query', partition_segmenter: 'QueryParamsSegmenter',"
                    " partitions: [ { name: 'other', pattern: '([^=]+)=(.*)', is_fallback: true,"
                    " parse: { targets: { 'options.{group[1]}': { group: 2 } } } } ] } } } }",
           "media://", "URISegmenter");
    schema("tree", "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot', endpoint: 'shot' } }");
    auto r = resolver();
    const auto first = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
    ASSERT_EQ(textAt(first.context, "shot"), "sh1");
    // The tree's target key set in place, and the tree stored again.
    auto tree = core::Registry::instance(registry_name).getSchema("tree");
    Target whole;
    whole.variable = "value";
    tree->root_segments.front()->targets = {{dotted(100'000), whole}, {"shot", whole}};
    core::Registry::instance(registry_name).cacheSchema("tree", tree);

    const std::string kept = dotted(kMaxParts - 1);  // with "options." the bound itself
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    const auto query = r.contextFromPath("media://main/?" + dotted(100'000) + "=1&" + kept + "=2", std::nullopt,
                                         std::nullopt);
    const auto shot = r.contextFromPath("/r/sh2", std::nullopt, std::nullopt);
    const std::string out = logs.take();
    EXPECT_EQ(query.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(query.context, "options." + kept), "2");
    EXPECT_EQ(shot.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(shot.context.size(), 1u);
    EXPECT_EQ(textAt(shot.context, "shot"), "sh2");
    for (const std::string& beginning : {"options.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k.k."s, kLong.substr(0, 40)})
        EXPECT_TRUE(contains(out, "A value at a key of more than 1000 parts, beginning '" + beginning +
                                      "', is not set\n"))
            << out.substr(0, 3000);
    for (const auto* read : {&query, &shot}) r.pathFromContext(read->context, std::nullopt, std::nullopt);
}
