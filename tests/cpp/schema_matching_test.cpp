/*
 * Exercises matchSchemas, which filters a uid-keyed table of KovraSchemaInfo by a uid glob, a path
 * and a context, and orders what is left. Most tests build infos by hand, pass them with a
 * Registry of their own and compare the returned uids; one compares the overload taking
 * precompiled SchemaMatchTests with the plain one. A path is judged by the schema's segmenter
 * against its root and by its path_pattern as a search, a context by its filter maps, and any
 * argument left as nullopt skips its test. The last test runs the same rules end to end through a
 * resolver and a FileSchemaLoader over schema files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/loader/schema_matching.h>

#include "log_capture.h"
#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using kovra::AnyMap;
using kovra::KovraSchemaInfo;
using kovra::core::matchSchemas;

// Default segmenter of schema(); it is a registered one, so roots built with it can be tested
// against paths.
constexpr const char* kFilesystem = "kovra.impl.segmenters.FilesystemSegmenter";

// Fills only the four fields that the uid and path tests read.
KovraSchemaInfo schema(const std::string& uid, const std::string& root = "",
                       const std::string& pattern = "", const std::string& segmenter = kFilesystem) {
    KovraSchemaInfo info;
    info.uid = uid;
    info.root_path = root;
    info.path_pattern = pattern;
    info.segmenter_uid = segmenter;
    return info;
}

// A schema with no root and no path pattern, judged by its context filters alone.
KovraSchemaInfo filtered(const std::string& uid, std::vector<AnyMap> filters) {
    KovraSchemaInfo info = schema(uid);
    info.context_filters = std::move(filters);
    return info;
}

// Keyed by uid, so a repeated uid keeps the last info; the map's sorted keys are the uid order
// that ties fall back to.
std::map<std::string, KovraSchemaInfo> table(const std::vector<KovraSchemaInfo>& infos) {
    std::map<std::string, KovraSchemaInfo> result;
    for (const auto& info : infos) result[info.uid] = info;
    return result;
}

std::vector<std::string> uids(const std::vector<KovraSchemaInfo>& infos) {
    std::vector<std::string> result;
    for (const auto& info : infos) result.push_back(info.uid);
    return result;
}

// A nullopt uid_pattern, path or context means that test is not run; expected lists the uids in
// returned order.
struct MatchCase {
    const char* what;
    std::vector<KovraSchemaInfo> schemas;
    std::optional<std::string> uid_pattern;
    std::optional<std::string> path;
    std::optional<AnyMap> context;
    std::vector<std::string> expected;
};

TEST(SchemaMatching, Table) {
    // An empty but present context still runs the filter test, unlike nullopt.
    const AnyMap empty;
    // The empty string as uid pattern matches only an empty uid, and any given context drops
    // schemas without filters. A filter value is an expression that must match the whole string;
    // it falls back to equality when it does not compile, so '(?i)X' only equals itself, while
    // path patterns do honour (?i). In 'ties keep uid order', c's longer root /r/x puts it first,
    // then aa, bb and dd, all with uids of length two.
    const std::vector<MatchCase> cases = {
        {"nothing given: all, longest root first",
         {schema("a", "/r"), schema("b", "/root/x")}, std::nullopt, std::nullopt, std::nullopt,
         {"b", "a"}},
        {"uid glob is case-insensitive and whole",
         {schema("Show_Main"), schema("shows"), schema("film")}, "show*", std::nullopt,
         std::nullopt, {"Show_Main", "shows"}},
        {"empty uid pattern matches only an empty uid",
         {schema("a"), schema("b")}, "", std::nullopt, std::nullopt, {}},
        {"root judged by the segmenter",
         {schema("A", "C:/proj"), schema("B", "D:/other")}, std::nullopt, "C:/proj/show/a",
         std::nullopt, {"A"}},
        {"Unix root",
         {schema("A", "/mnt/proj"), schema("B", "/mnt/other")}, std::nullopt, "/mnt/proj/x",
         std::nullopt, {"A"}},
        {"unknown segmenter fits no path",
         {schema("A", "C:/proj", "", "no.such.Segmenter")}, std::nullopt, "C:/proj/a",
         std::nullopt, {}},
        {"empty segmenter uid fits no path",
         {schema("A", "C:/proj", "", "")}, std::nullopt, "C:/proj/a", std::nullopt, {}},
        {"unknown segmenter without a root fits no path",
         {schema("A", "", "", "no.such.Segmenter")}, std::nullopt, "C:/proj/a", std::nullopt, {}},
        {"neither segmenter nor root: nothing to test",
         {schema("A", "", "", "")}, std::nullopt, "C:/proj/a", std::nullopt, {"A"}},
        {"unknown segmenter, no path: kept",
         {schema("A", "C:/proj", "", "no.such.Segmenter")}, std::nullopt, std::nullopt,
         std::nullopt, {"A"}},
        {"path pattern is a case-sensitive search",
         {schema("A", "", "^c:/proj")}, std::nullopt, "C:/Proj/X", std::nullopt, {}},
        {"(?i) makes it case-insensitive",
         {schema("A", "", "(?i)^c:/proj")}, std::nullopt, "C:/Proj/X", std::nullopt, {"A"}},
        {"search, not whole match",
         {schema("A", "", "Proj")}, std::nullopt, "C:/Proj/X", std::nullopt, {"A"}},
        {"invalid path pattern excludes",
         {schema("A", "", "([")}, std::nullopt, "/x", std::nullopt, {}},
        {"no path: pattern and root not tested",
         {schema("A", "/never", "^never$")}, std::nullopt, std::nullopt, std::nullopt, {"A"}},
        {"context given, schema without filters",
         {schema("A")}, std::nullopt, std::nullopt, empty, {}},
        {"empty filter map passes",
         {filtered("A", {AnyMap{}})}, std::nullopt, std::nullopt, empty, {"A"}},
        {"expression matches whole value",
         {filtered("A", {AnyMap{{"shot", std::string("sh\\d+")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"shot", std::string("sh010")}}, {"A"}},
        {"partial value does not match",
         {filtered("A", {AnyMap{{"shot", std::string("sh\\d+")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"shot", std::string("sh010x")}}, {}},
        {"context value must be a string",
         {filtered("A", {AnyMap{{"shot", std::string("10")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"shot", 10}}, {}},
        {"second filter map passes",
         {filtered("A", {AnyMap{{"shot", std::string("x")}}, AnyMap{{"seq", std::string("a")}}})},
         std::nullopt, std::nullopt, AnyMap{{"seq", std::string("a")}}, {"A"}},
        {"dotted key path",
         {filtered("A", {AnyMap{{"a.b", std::string("x")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"a", AnyMap{{"b", std::string("x")}}}}, {"A"}},
        {"dotted key through a non-map fails",
         {filtered("A", {AnyMap{{"a.b", std::string("x")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"a", std::string("x")}}, {}},
        {"non-string expectation demands a string value",
         {filtered("A", {AnyMap{{"kind", 5}}})}, std::nullopt, std::nullopt,
         AnyMap{{"kind", std::string("plate")}}, {"A"}},
        {"non-string expectation, value not a string",
         {filtered("A", {AnyMap{{"kind", 5}}})}, std::nullopt, std::nullopt,
         AnyMap{{"kind", 5}}, {}},
        {"invalid expression falls back to equality",
         {filtered("A", {AnyMap{{"kind", std::string("[")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"kind", std::string("[")}}, {"A"}},
        {"(?i) is no ECMAScript: equality",
         {filtered("A", {AnyMap{{"kind", std::string("(?i)X")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"kind", std::string("(?i)X")}}, {"A"}},
        {"(?i) filter does not match case-insensitively",
         {filtered("A", {AnyMap{{"kind", std::string("(?i)X")}}})}, std::nullopt, std::nullopt,
         AnyMap{{"kind", std::string("x")}}, {}},
        {"missing key fails the filter map",
         {filtered("A", {AnyMap{{"kind", std::string(".*")}}})}, std::nullopt, std::nullopt,
         empty, {}},
        {"longer root first",
         {schema("x", "C:/a/b"), schema("longer_uid", "C:/a")}, std::nullopt, std::nullopt,
         std::nullopt, {"x", "longer_uid"}},
        {"equal roots: longer uid first",
         {schema("ab", "/r"), schema("abc", "/r")}, std::nullopt, std::nullopt, std::nullopt,
         {"abc", "ab"}},
        {"ties keep uid order",
         {schema("bb", "/r"), schema("dd", "/r"), schema("c", "/r/x"), schema("aa", "/r")}, std::nullopt,
         std::nullopt, std::nullopt, {"c", "aa", "bb", "dd"}},
        {"tests run together",
         {schema("show_a", "/mnt/proj", "sh\\d+"), schema("show_b", "/mnt/proj", "xx"),
          schema("film_a", "/mnt/proj", "sh\\d+")},
         "show*", "/mnt/proj/sh010", std::nullopt, {"show_a"}},
    };
    // One registry serves every case, while each case builds its own table.
    kovra::core::Registry registry("schema_matching_table");
    for (const auto& c : cases) {
        EXPECT_EQ(uids(matchSchemas(registry, table(c.schemas), c.uid_pattern, c.path, c.context)),
                  c.expected)
            << c.what;
    }
}

// Short and long candidate lists are ordered alike: longer root, then longer
// uid, ties in uid order.
TEST(SchemaMatching, ManyCandidatesSortAsFew) {
    // Lists of 2 to 40 candidates must all follow one ordering rule.
    kovra::core::Registry registry("schema_matching_many");
    for (const int count : {2, 5, 16, 17, 40}) {
        std::vector<KovraSchemaInfo> infos;
        for (int i = 0; i < count; ++i) {
            // No count is a multiple of 7, so n takes each value below count exactly once and the
            // uids stay distinct; for count 5, i = 0..4 gives n = 0, 2, 4, 1, 3.
            const int n = (i * 7) % count;  // not in uid order
            // Both lengths vary with n: n = 4 gives uid sxx104 and root /r, and n = 5 gives
            // sxxx105 and /ra.
            infos.push_back(schema("s" + std::string(1 + n % 3, 'x') + std::to_string(100 + n),
                                   "/r" + std::string(n % 4, 'a')));
        }
        const auto all = table(infos);
        std::vector<const KovraSchemaInfo*> expected;
        for (const auto& [uid, info] : all) expected.push_back(&info);
        // The expected order is a stable sort of the uid-ordered map by root length, then uid
        // length, both descending, so equal pairs keep uid order.
        std::stable_sort(expected.begin(), expected.end(), [](const auto* a, const auto* b) {
            return std::make_pair(a->root_path.size(), a->uid.size()) >
                   std::make_pair(b->root_path.size(), b->uid.size());
        });
        std::vector<std::string> expected_uids;
        for (const auto* info : expected) expected_uids.push_back(info->uid);
        EXPECT_EQ(uids(matchSchemas(registry, all, std::nullopt, std::nullopt, std::nullopt)), expected_uids)
            << count << " candidates";
    }
}

// The overload taking one SchemaMatchTests per uid must answer as the one that compiles its own
// tests.
TEST(SchemaMatching, PrecompiledTestsGiveTheSameAnswers) {
    kovra::core::Registry registry("schema_matching_precompiled");
    const auto infos = table({schema("a", "", "(?i)^/MNT"), schema("b", "", "^/srv"),
                              filtered("c", {AnyMap{{"shot", std::string("sh\\d+")}}})});
    std::map<std::string, kovra::core::SchemaMatchTests> tests;
    for (const auto& [uid, info] : infos) tests.emplace(uid, kovra::core::SchemaMatchTests(info));
    // Only c has filters, and sh1 matches its expression in full, so only c survives this context.
    const std::optional<AnyMap> context = AnyMap{{"shot", std::string("sh1")}};
    for (const std::optional<std::string>& path :
         {std::optional<std::string>("/mnt/x"), std::optional<std::string>("/srv/y")}) {
        // a's (?i) pattern fits /mnt/x regardless of case, while b's fits only /srv/y.
        EXPECT_EQ(uids(matchSchemas(registry, infos, tests, std::nullopt, path, std::nullopt)),
                  uids(matchSchemas(registry, infos, std::nullopt, path, std::nullopt)));
    }
    EXPECT_EQ(uids(matchSchemas(registry, infos, tests, std::nullopt, std::nullopt, context)),
              std::vector<std::string>{"c"});
}

// A URI root that names a host or folders fits only the URIs that begin with
// them (ASCII case aside); a root of a scheme alone fits every URI of it.
TEST(SchemaMatchingUriRootHostMendedFaults, ARootsHostAndFoldersBeginEveryPathItFits) {
    constexpr const char* kUri = "kovra.impl.segmenters.uri.URISegmenter";
    // The roots are a host, a host with a folder, a scheme alone and an empty host, all cut by the
    // URI segmenter.
    const auto infos = table({schema("host", "media://srv", "", kUri), schema("folder", "media://srv/proj", "", kUri),
                              schema("scheme", "media://", "", kUri), schema("empty_host", "media:///", "", kUri)});
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    // SRV/Proj still fits folder; projects does not, since proj must be a whole folder; srvx is
    // not the host srv; s3 fits no root. Longer roots come first, so empty_host comes before
    // scheme.
    const Case cases[] = {
        {"media://srv/x", {"host", "scheme"}},
        {"media://SRV/Proj/x", {"folder", "host", "scheme"}},
        {"media://srv/projects/x", {"host", "scheme"}},
        {"media://other/x", {"scheme"}},
        {"media://srvx/y", {"scheme"}},
        {"media:///x", {"empty_host", "scheme"}},
        {"s3://srv/x", {}},
    };
    kovra::core::Registry registry("schema_matching_uri_hosts");
    for (const auto& c : cases)
        EXPECT_EQ(uids(matchSchemas(registry, infos, std::nullopt, std::string(c.path), std::nullopt)), c.expected)
            << c.path;
}

// Paths and context values come from callers; no length may crash the process.
TEST(SchemaMatching, LongInputsAreSafe) {
    kovra::core::Registry registry("schema_matching_long");
    const std::string long_path = "/mnt/" + std::string(200000, 'a');
    const std::string medium_path = "/mnt/" + std::string(20000, 'a');
    // A repeated group anchored over the whole path is tried on paths of about 20,000 and 200,000
    // characters.
    const auto by_path = table({schema("p", "", "^/mnt/(a|b)*$")});
    EXPECT_EQ(uids(matchSchemas(registry, by_path, std::nullopt, medium_path, std::nullopt)),
              std::vector<std::string>{"p"});
    // Far beyond what std::regex could take on its own, the pattern still fits.
    EXPECT_EQ(uids(matchSchemas(registry, by_path, std::nullopt, long_path, std::nullopt)),
              std::vector<std::string>{"p"});
    // The same repetition as a context filter, which must match whole values of the same two
    // lengths.
    const auto infos = table({filtered("f", {AnyMap{{"v", std::string("(a|b)*")}}})});
    EXPECT_EQ(uids(matchSchemas(registry, infos, std::nullopt, std::nullopt,
                                AnyMap{{"v", std::string(20000, 'a')}})),
              std::vector<std::string>{"f"});
    EXPECT_EQ(uids(matchSchemas(registry, infos, std::nullopt, std::nullopt,
                                AnyMap{{"v", std::string(200000, 'a')}})),
              std::vector<std::string>{"f"});
}

}  // namespace

// A schema whose segmenter is not registered cannot cut a path: it matches no
// path, so it answers no call for paths of other schemas and writes none, and
// loading it says so.
namespace {

using loader_test::contains;

// SchemaFilesTest supplies dir, schema(), resolver(), ctx() and registry_name, which are used
// below.
class UnregisteredSegmenterMatchesNoPath : public SchemaFilesTest {};

// One segment, shot, shared by every schema document in this test.
const char* const kShots = "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }";

}  // namespace

TEST_F(UnregisteredSegmenterMatchesNoPath, AnswersNoCallOfOtherSchemas) {
    schema("good", kShots);
    // Each sorts before good (a longer uid with the same root, or the same uid length and root).
    schema("typo_schema", kShots, "/r", "NoSuchSegmenter");
    // Has a segmenter name but no root.
    dir.write("rootless_typo.kovra", std::string("{ uid: 'rootless_typo', segmenter: 'Nope', ") + kShots + " }");
    // Has a root but no segmenter, so it also fits no path.
    dir.write("no_segmenter.kovra", std::string("{ uid: 'no_segmenter', root_path: '/r', ") + kShots + " }");
    // Declared by a file read later, or lent by a parent: registered after all.
    dir.write("a_late.kovra", std::string("{ uid: 'a_late', root_path: '/r', segmenter: 'acme.LateSegmenter', ") +
                                  kShots + " }");
    dir.write("z_declares.kovra", "{ segmenters: ['acme.LateSegmenter'] }");
    // kid takes good's segmenter and keeps its own root /c.
    dir.write("kid.kovra", "{ uid: 'kid', extends: 'good', root_path: '/c' }");
    // Neither segmenter nor root: nothing to judge a path by, as before.
    dir.write("library.kovra", "{ uid: 'library', templates: { t: { pattern: 'x' } } }");

    auto r = resolver();
    // Capture starts after resolver() returns, so the warnings checked below are written by the
    // first lookup.
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    // good answers even though typo_schema shares its root and sorts first.
    EXPECT_EQ(r.schemaFromPath("/r/sh1"), "good");
    const std::string out = logs.take();
    for (const auto& [uid, segmenter] : std::vector<std::pair<std::string, std::string>>{
             {"typo_schema", "NoSuchSegmenter"}, {"rootless_typo", "Nope"}}) {
        EXPECT_TRUE(contains(out, "Schema '" + uid + "' names segmenter '" + segmenter +
                                      "', which is not registered: it matches no path"))
            << out;
    }
    EXPECT_TRUE(contains(out, "Schema 'no_segmenter' names no segmenter for its root '/r': it matches no path"))
        << out;
    for (const char* fine : {"a_late", "kid", "good", "library"})
        EXPECT_FALSE(contains(out, "Schema '" + std::string(fine) + "' names")) << out;

    const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
    EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(read.schema_uid, "good");
    // Writing a path from context picks good as well and gives /r/sh1.
    const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
    EXPECT_EQ(written.schema_uid, "good");
    EXPECT_EQ(written.resolved_path, "/r/sh1");
    // Asked for one of them only, nothing is written.
    EXPECT_EQ(r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::vector<std::string>{"typo*"}).status,
              ResolverStatus::ERROR);

    // A second registry and loader, preloaded from the same schema files.
    core::Registry registry(registry_name + "-loader");
    core::FileSchemaLoader loader(registry);
    loader.preload();
    // typo_schema and no_segmenter share root /r but are left out; library has neither segmenter
    // nor root, so no path excludes it.
    EXPECT_EQ(uids(loader.match(std::nullopt, "/r/sh1"s, std::nullopt)), (std::vector<std::string>{"good", "library"}));
    // kid fits /c through good's segmenter, and good does not.
    EXPECT_EQ(uids(loader.match(std::nullopt, "/c/sh1"s, std::nullopt)), (std::vector<std::string>{"kid", "library"}));
    // Without a path there is nothing to cut: every schema stays a candidate.
    EXPECT_EQ(loader.match(std::nullopt, std::nullopt, std::nullopt).size(), 7u);
}
