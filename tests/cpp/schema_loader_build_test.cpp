/*
 * Builds schemas with FileSchemaLoader and checks the segment trees they produce. The LoaderTest
 * fixture supplies the folder that write() fills, plus a registry and a loader, and each test
 * calls preload() before loadSchema(). The first group covers caching in the registry, extends and
 * inherits merging, templates, overrides applied by key, parent links, endpoints, and rules that
 * get a pre-parsed expression graph. The second group puts folders on KOVRA_SCHEMA_PATH and drives
 * a GenericResolver over them. A schema holding a wrongly typed value or an over-long dotted key
 * is refused with a logged warning, while a sibling schema on the same root keeps resolving.
 */
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"
#include "resolver_path_test_support.h"
#include "schema_loader_test_support.h"

namespace {

using kovra::KovraExpressionGraph;
using kovra::KovraSegment;
using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;

// Full uid of the built-in filesystem segmenter. The inheritance test and the search-path test
// both write it into documents and compare it with segmenter_uid.
constexpr const char* kFilesystem = "kovra.impl.segmenters.FilesystemSegmenter";

using SchemaBuild = LoaderTest;

// Turns segments into their names in list order, so that a whole level of the tree can be compared
// with one vector.
std::vector<std::string> names(const std::vector<std::shared_ptr<KovraSegment>>& segments) {
    std::vector<std::string> result;
    for (const auto& segment : segments) result.push_back(segment->name);
    return result;
}

// True only when the rule has a "parsed" entry that holds a KovraExpressionGraph. The pointer form
// of std::any_cast returns nullptr on a type mismatch instead of throwing, so an entry of another
// type also counts as false.
bool hasGraph(const kovra::AnyMap& rule) {
    auto it = rule.find("parsed");
    return it != rule.end() && std::any_cast<KovraExpressionGraph>(&it->second) != nullptr;
}

// The message is compared exactly, so a change to its wording must also be made here and in the
// loadInfo test of the discovery file.
TEST_F(SchemaBuild, UnknownUidThrows) {
    loader.preload();
    try {
        loader.loadSchema("x");
        FAIL() << "loadSchema of an unknown uid must throw";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Schema UID 'x' not found");
    }
}

// A built schema is cached in the registry, not in the loader. A second loader on the same
// registry gets the same pointer, and only clearCache() makes the next loadSchema build a new
// object.
TEST_F(SchemaBuild, BuiltOncePerRegistryCache) {
    write("a.kovra", "{uid: 'a', paths: {show: {}}}");
    loader.preload();
    auto first = loader.loadSchema("a");
    EXPECT_EQ(loader.loadSchema("a"), first);
    EXPECT_EQ(registry.getSchema("a"), first);
    // Another loader on the same registry shares the cache without loading.
    kovra::core::FileSchemaLoader other(registry);
    EXPECT_EQ(other.loadSchema("a"), first);
    registry.clearCache();
    auto second = loader.loadSchema("a");
    EXPECT_NE(second, first);
    // After the rebuild the tree still holds only 'show', so clearing the cache drops built
    // schemas but keeps what preload registered.
    EXPECT_EQ(names(second->root_segments), std::vector<std::string>{"show"});
}

// c extends p and so inherits p's root_path, segmenter and templates, while its own 'show' entry
// is merged over the parent's.
TEST_F(SchemaBuild, ChildOverParent) {
    write("p.kovra",
          std::string("{uid: 'p', segmenter: '") + kFilesystem +
              "', root_path: '/mnt/p', templates: {t: {pattern: 'tp'}},"
              " paths: {show: {pattern: 'parent', endpoint: 'pe'}, other: {}}}");
    write("c.kovra", "{uid: 'c', extends: 'p', paths: {show: {pattern: 'child'}}}");
    // extends is the number 42 here, yet i still receives both of p's segments, which the test
    // takes from the inherits key.
    write("i.kovra", "{uid: 'i', extends: 42, inherits: 'p'}");
    // An extends that names an unknown uid only logs a warning; m is still built from its own
    // paths.
    write("m.kovra", "{uid: 'm', extends: 'missing', paths: {alone: {}}}");
    loader.preload();
    Logs logs;
    auto c = loader.loadSchema("c");
    auto i = loader.loadSchema("i");
    auto m = loader.loadSchema("m");
    const std::string out = logs.take();
    // The merged list comes out as other before show, not in the order p wrote them, so index 1
    // below is the child's show.
    EXPECT_EQ(names(c->root_segments), (std::vector<std::string>{"other", "show"}));
    EXPECT_EQ(c->root_segments[1]->pattern, "child");
    // The child sets only pattern, so endpoint 'pe' survives from the parent: the merge goes
    // member by member, not segment by segment.
    EXPECT_EQ(c->root_segments[1]->endpoint, "pe");
    EXPECT_EQ(c->info.root_path, "/mnt/p");
    EXPECT_EQ(c->templates.count("t"), 1u);
    EXPECT_TRUE(contains(out, "Schema c extends p")) << out;
    EXPECT_EQ(names(i->root_segments), (std::vector<std::string>{"other", "show"}));
    EXPECT_TRUE(contains(out, "Base schema not found for extension: missing")) << out;
    EXPECT_EQ(names(m->root_segments), std::vector<std::string>{"alone"});
    // The recorded document stays without the parent's members.
    EXPECT_FALSE(loader.getMergedDoc("c")->isMember("templates"));
}

// Template members keep their types. The string 'x' is stored as std::string, while the number 5
// stays a Json::Value, and a null template becomes an empty map.
TEST_F(SchemaBuild, Templates) {
    write("a.kovra",
          "{uid: 'a', templates: {t: {a: 'x', b: 5, pattern: 'from_t'}, n: null},"
          " paths: {show: {template: 't'}}}");
    // A template that is a bare string is accepted by preload but throws when built, and the
    // failed build leaves nothing in the registry.
    write("bad.kovra", "{uid: 'bad', templates: {t: 'text'}}");
    loader.preload();
    auto a = loader.loadSchema("a");
    ASSERT_EQ(a->templates.count("t"), 1u);
    EXPECT_EQ(std::any_cast<std::string>(a->templates.at("t").at("a")), "x");
    EXPECT_EQ(std::any_cast<Json::Value>(a->templates.at("t").at("b")).asInt(), 5);
    EXPECT_TRUE(a->templates.at("n").empty());
    EXPECT_EQ(a->root_segments.at(0)->pattern, "from_t");
    EXPECT_EQ(a->root_segments.at(0)->template_name, "t");
    EXPECT_THROW(loader.loadSchema("bad"), Json::LogicError);
    EXPECT_EQ(registry.getSchema("bad"), nullptr);
}

// Shows the two moments a wrong type can fail. a's aliases are refused at preload, so a never
// reaches availableSchema, while b and c pass preload and throw only inside loadSchema.
TEST_F(SchemaBuild, WronglyTypedMembersRaiseAndCacheNothing) {
    write("a.kovra", "{uid: 'a', aliases: {x: ['y']}}");
    write("b.kovra", "{uid: 'b', paths: {show: 'text'}}");
    write("c.kovra", "{uid: 'c', paths: {show: {}}, overrides: {show: {cascade: {}}}}");
    // Metadata of a is refused at load time; b and c only fail when built.
    loader.preload();
    EXPECT_THROW(loader.loadSchema("b"), Json::LogicError);
    EXPECT_THROW(loader.loadSchema("c"), Json::LogicError);
    EXPECT_EQ(registry.getSchema("b"), nullptr);
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"b", "c"}));
}

// The keys '1' and 'nowhere' match no segment and are logged, and 'show' is not an object. Of the
// five keys, only 'show.seq' changes the tree, so seq_end is the only endpoint.
TEST_F(SchemaBuild, OverridesInKeyOrder) {
    write("a.kovra",
          "{uid: 'a', paths: {show: {paths: {seq: {}}}},"
          " overrides: {'1': {cascade: 'append', paths: {extra: {}}},"
          "             'show.extra': {pattern: 'added'}, 'nowhere': {pattern: 'x'},"
          "             'show': 'not an object', 'show.seq': {endpoint: 'seq_end'}}}");
    loader.preload();
    Logs logs;
    auto a = loader.loadSchema("a");
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Override target '1' not found in segment tree")) << out;
    EXPECT_TRUE(contains(out, "Override target 'nowhere' not found in segment tree")) << out;
    EXPECT_TRUE(contains(out, "Applied override 'show.seq' to segment 'show.seq'")) << out;
    EXPECT_EQ(a->info.endpoints, (std::map<std::string, std::vector<std::string>>{
                                     {"seq_end", {"show.seq"}}}));
}

// The 'show' key appends child 'extra', and the later key 'show.extra' then finds it and sets its
// pattern. The appended child's parent link points at show just like a child written in paths.
TEST_F(SchemaBuild, AppendedChildrenCanBeAddressedByLaterKeys) {
    write("b.kovra",
          "{uid: 'b', paths: {show: {}},"
          " overrides: {'show': {cascade: 'append', paths: {extra: {}}},"
          "             'show.extra': {pattern: 'added'}}}");
    loader.preload();
    auto b = loader.loadSchema("b");
    // Plain child segments live under the empty branch key. Switch cases live under their value,
    // as 'k' does in the next test.
    const auto& children = b->root_segments.at(0)->branches.at("");
    ASSERT_EQ(names(children), std::vector<std::string>{"extra"});
    EXPECT_EQ(children[0]->pattern, "added");
    EXPECT_EQ(children[0]->parent.lock(), b->root_segments.at(0));
}

// Parent links are set for plain children, switch-case children and partitions, and roots have
// none. An endpoint name gathers every dotted segment path that declares it, and a partition is
// named after its segment, as in show.p.
TEST_F(SchemaBuild, ParentLinksEndpointsAndConfig) {
    write("a.kovra",
          "{uid: 'a', config: {case_sensitive: true, variables: {v: 1}},"
          " paths: {show: {endpoint: 'e', paths: {seq: {endpoint: 'e'}},"
          "  switch: [{value: 'k', paths: {case_child: {}}}], partitions: [{name: 'p', endpoint: 'pe'}]}}}");
    loader.preload();
    auto a = loader.loadSchema("a");
    const auto& show = a->root_segments.at(0);
    EXPECT_TRUE(show->parent.expired());
    EXPECT_EQ(show->branches.at("").at(0)->parent.lock(), show);
    EXPECT_EQ(show->branches.at("k").at(0)->parent.lock(), show);
    EXPECT_EQ(show->partitions.at(0)->parent.lock(), show);
    const std::map<std::string, std::vector<std::string>> endpoints = {
        {"e", {"show", "show.seq"}}, {"pe", {"show.p"}}};
    EXPECT_EQ(a->info.endpoints, endpoints);
    // loadInfo returns the endpoints found by the build. The SchemaInfo that the registry got at
    // preload is left untouched, which is why its endpoints stay empty.
    EXPECT_EQ(loader.loadInfo("a").endpoints, endpoints);
    EXPECT_TRUE(registry.getSchemaInfo("a")->endpoints.empty());
    EXPECT_TRUE(a->config.case_sensitive);
    // The variable 1 is read back as an int, not as a Json::Value as template numbers are.
    EXPECT_EQ(std::any_cast<int>(a->config.global_variables.at("v")), 1);
    EXPECT_EQ(a->info.path, (dir.path() / "a.kovra").string());
}

// Rules whose text calls a functor through an alias are parsed into a graph at build time. The
// plain format '{name}' calls none and keeps no graph, and the check reaches switch-case children
// as well.
TEST_F(SchemaBuild, RulesCallingFunctorsArePreParsed) {
    write("a.kovra",
          "{uid: 'a', aliases: {up: 'kovra.upper'}, paths: {show: {"
          "  parse: {expression: '$up({value})->name', targets: {name: 'name'}},"
          "  format: '{name}',"
          "  switch: [{value: 'k', paths: {in_case: {format: '$up({x})'}}}],"
          "  partitions: [{name: 'p', format: '$up({y})'}]}}}");
    loader.preload();
    auto a = loader.loadSchema("a");
    const auto& show = a->root_segments.at(0);
    ASSERT_EQ(show->parse.size(), 1u);
    EXPECT_TRUE(hasGraph(show->parse[0]));
    ASSERT_EQ(show->format.size(), 1u);
    EXPECT_FALSE(hasGraph(show->format[0]));
    EXPECT_TRUE(hasGraph(show->branches.at("k").at(0)->format.at(0)));
    // Segments inside partitions are not visited.
    EXPECT_FALSE(hasGraph(show->partitions.at(0)->format.at(0)));
}

// A folder of schema files on KOVRA_SCHEMA_PATH, from preload to a built tree.
TEST_F(SchemaBuild, FromSearchPathToSegmentTree) {
    // The file opens with a // comment, so this also covers JSON5 comments. The C++ text
    // 'sh\\\\d{4}' becomes sh\\d{4} in the file and sh\d{4} once parsed, which is the pattern
    // expected further down.
    write("common.kovra",
          "// shared pieces\n"
          "{uid: 'common', templates: {shot: {pattern: 'sh\\\\d{4}', target: 'shot'}},"
          " aliases: {up: 'ConvertUpperCaseFunctor'}}");
    write("shows/film.kovra",
          std::string("{uid: 'film', import: ['common'], segmenter: '") + kFilesystem +
              "', root_path: '/mnt/film',"
              " paths: {seq: {pattern: 'sq\\\\d+', target: 'seq',"
              "   paths: {shot: {template: 'shot', endpoint: 'shot',"
              "     format: '$up({shot})'}}}}}");
    write("shows/film_fx.kovra",
          "{uid: 'film_fx', extends: 'film', pattern: '/fx/',"
          " overrides: {'seq.shot': {flags: ['readonly']}}}");
    loader.preload();
    // All three uids are listed, including common, which has no paths.
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"common", "film", "film_fx"}));
    // common has neither root nor pattern, so it fits any path, after the rooted ones.
    const auto matched = loader.match(std::nullopt, std::string("/mnt/film/sq010/sh0010"), std::nullopt);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].uid, "film");
    EXPECT_EQ(matched[1].uid, "common");
    // The glob film* drops common, so the two matches must be film and film_fx. The path now holds
    // /fx/, which film_fx's pattern needs.
    EXPECT_EQ(loader.match(std::string("film*"), std::string("/mnt/film/fx/sh0010"), std::nullopt).size(),
              2u);

    auto film = loader.loadSchema("film");
    ASSERT_EQ(names(film->root_segments), std::vector<std::string>{"seq"});
    const auto& shot = film->root_segments[0]->branches.at("").at(0);
    EXPECT_EQ(shot->pattern, "sh\\d{4}");
    EXPECT_EQ(shot->targets.count("shot"), 1u);
    ASSERT_TRUE(hasGraph(shot->format.at(0)));
    const auto& graph = std::any_cast<const KovraExpressionGraph&>(shot->format.at(0).at("parsed"));
    ASSERT_FALSE(graph.expressions.empty());
    EXPECT_EQ(graph.mode, kovra::ExpressionMode::Format);
    // The endpoint's dotted path seq.shot follows the tree, with the segment coming from the
    // template 'shot' under seq.
    EXPECT_EQ(film->info.endpoints.at("shot"), std::vector<std::string>{"seq.shot"});

    auto fx = loader.loadSchema("film_fx");
    const auto& fx_shot = fx->root_segments.at(0)->branches.at("").at(0);
    // film_fx declares no paths of its own. Its override 'seq.shot' reaches the segment inherited
    // from film, and the root and segmenter come from film too.
    EXPECT_TRUE(kovra::hasFlag(fx_shot->flags, kovra::SegmentFlags::READONLY));
    EXPECT_EQ(fx->info.root_path, "/mnt/film");
    EXPECT_EQ(fx->info.segmenter_uid, kFilesystem);
}

}  // namespace

// Schemas a resolver refuses for what their documents hold, each with the
// warning that names its file, uid and the key holding the value; other
// schemas keep working and no resolver call throws.
namespace {

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

// Both fixtures are plain SchemaFilesTest. The two names only group the tests below.
class WronglyTypedSchemaValueIsRefused : public SchemaFilesTest {};
class DottedKeyPartsMendedFaults : public SchemaFilesTest {};

// One shot segment written as JSON5 text. The four backslashes in the C++ text become a single \d
// in the parsed pattern.
const char* const kShots = "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }";

// The largest number of parts a dotted key may have. The refusal text below assumes the value
// 1000.
constexpr std::size_t kMaxParts = 1000;
const std::string kLong = dotted(kMaxParts + 1);
// The expected refusal text for kLong, which has 1001 parts. It quotes only the first 40
// characters of the key, so a 1001-part key gives "dotted key of 1001 parts, more than 1000,
// beginning '" followed by those 40 characters.
const std::string kRefusal = "dotted key of 1001 parts, more than 1000, beginning '" + kLong.substr(0, 40) + "'";

}  // namespace

// A wrongly typed value.
TEST_F(WronglyTypedSchemaValueIsRefused, OtherSchemasKeepWorking) {
    // body is spliced into bad_schema's document, and key is the dotted path that the warning must
    // name for the wrong value.
    struct Case {
        std::string body;
        std::string key;
    };
    // The key path uses [i] for array elements and ["..."] for a name containing a dot, as in
    // paths["a.b"].
    const std::vector<Case> cases = {
        {"paths: { shot: { pattern: 'sh\\\\d+', parse: { targets: { n: { group: 'id' } } } } }",
         "paths.shot.parse.targets.n.group"},
        {"paths: { shot: 'text' }", "paths.shot"},
        {"paths: { shot: { targets: { n: { is_array: 'yes' } } } }", "paths.shot.targets.n.is_array"},
        {"paths: { shot: { switch: [ { value: [1] } ] } }", "paths.shot.switch[0].value"},
        {"paths: { shot: { format: [ { expression: 'x', when: { exists: 'yes' } } ] } }",
         "paths.shot.format[0].when.exists"},
        {"paths: { 'a.b': { flags: [ [] ] } }", "paths[\"a.b\"].flags"},
        {"paths: { shot: { partitions: [ { name: {} } ] } }", "paths.shot.partitions[0].name"},
        {"config: { case_sensitive: 'yes' }", "config.case_sensitive"},
        {"templates: { t: 'text' }", "templates.t"},
        {std::string(kShots) + ", overrides: { shot: { cascade: [] } }", "overrides.shot.cascade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TempDir files;
        // Each case gets its own folder and its own registry name, so nothing is cached from one
        // case to the next.
        ScopedEnv on_path("KOVRA_SCHEMA_PATH", files.str());
        const std::string name = uniqueRegistryName("refusal");
        // The bad schema shares the root and sorts first (longer uid).
        files.write("good.kovra", std::string("{ uid: 'good', root_path: '/r', segmenter: 'FilesystemSegmenter', ") +
                                      kShots + ", templates: { tag: { pattern: '(\\\\w+)' } } }");
        // Both schemas claim root '/r'. The resolver tries bad_schema first, so its refusal must
        // let it fall through to 'good' rather than end the lookup.
        const std::string bad_file = files.write(
            "bad.kovra", std::string("{ uid: 'bad_schema', root_path: '/r', segmenter: 'FilesystemSegmenter', ") +
                             c.body + " }");
        resolvers::GenericResolver r({}, "", name);

        LogCapture logs;
        setVerbosity(Verbosity::Info);
        // Reading a path is the first call that meets bad_schema, so the warning is logged here
        // and the read still succeeds through 'good'.
        const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
        const std::string out = logs.take();
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(read.schema_uid, "good");
        EXPECT_TRUE(contains(out, "Refused schema 'bad_schema' from " + bad_file + ": bad value at key '" + c.key +
                                      "': "))
            << out;

        // A fresh capture shows whether a second call warns again. Writing a path, listing
        // templates and reading must not log the refusal a second time.
        LogCapture again;
        setVerbosity(Verbosity::Info);
        const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
        EXPECT_EQ(written.resolved_path, "/r/sh1");
        EXPECT_EQ(written.schema_uid, "good");
        EXPECT_EQ(r.availableTemplates(std::nullopt), std::vector<std::string>{"tag"});
        EXPECT_FALSE(contains(again.take(), "Refused")) << "refused once per resolver";

        // The loader itself still reports the document model's error.
        core::Registry registry(name + "-loader");
        // A separate registry is used so that the loader builds bad_schema itself rather than
        // going through the resolver.
        core::FileSchemaLoader loader(registry);
        loader.preload();
        EXPECT_THROW(loader.loadSchema("bad_schema"), Json::LogicError);
    }
}

// A bad template is refused alone. Calls on it return empty results, while the same schema's good
// template and its paths keep working.
TEST_F(WronglyTypedSchemaValueIsRefused, TemplatesAreRefusedOnTheirOwn) {
    schema("good",
           std::string(kShots) +
               ", templates: { ok: { pattern: '(\\\\w+)', parse: { targets: { v: { group: 1 } } }, format: '{v}' },"
               " bad_parse: { parse: { targets: { n: { group: 'id' } } } },"
               " bad_format: { format: [ { expression: 'x', when: { key: 'k', exists: 'yes' } } ] } }");
    // The warning names the schema file, and this rebuilds that path from the fixture's folder.
    const std::string file = (dir.path() / "good.kovra").string();
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    // bad_parse has a string where a group number is expected. The parse gives an empty map and
    // the format gives an empty string, and neither throws.
    EXPECT_TRUE(r.parseTemplateValue("x", "bad_parse", std::nullopt, std::nullopt).empty());
    EXPECT_EQ(r.formatTemplateValue(ctx({{"k", "v"s}}), "bad_format", std::nullopt), "");
    EXPECT_EQ(textAt(r.parseTemplateValue("abc", "ok", std::nullopt, std::nullopt), "v"), "abc");
    EXPECT_EQ(r.formatTemplateValue(ctx({{"v", "abc"s}}), "ok", std::nullopt), "abc");
    EXPECT_EQ(r.contextFromPath("/r/sh1", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    const std::string out = logs.take();
    // For bad_parse the key reaches the wrong leaf, group. For bad_format it stops at
    // templates.bad_format.format, the value that holds the bad 'exists'.
    EXPECT_TRUE(contains(out, "Refused template 'bad_parse' of schema 'good' from " + file +
                                  ": bad value at key 'templates.bad_parse.parse.targets.n.group': "))
        << out;
    EXPECT_TRUE(contains(out, "Refused template 'bad_format' of schema 'good' from " + file +
                                  ": bad value at key 'templates.bad_format.format': "))
        << out;
    EXPECT_FALSE(contains(out, "Refused schema")) << out;
}

// A dotted key of 100,000 parts in a schema nested the contexts read through
// it 100,000 levels deep: writing one back overflowed the stack, and at
// 1,000,000 parts so did the caller's own destructor. Wherever a schema names
// a dotted key, more than 1,000 parts (the depth of the deepest tree a
// resolver walks) refuse the schema; other schemas keep working.
TEST_F(DottedKeyPartsMendedFaults, EveryPlaceASchemaNamesAKeyIsBounded) {
    // Opening text of a shot segment. Each case finishes the object with the member that carries
    // the long key.
    const std::string shot = "shot: { pattern: 'sh\\\\d+', ";
    struct Case {
        std::string body;
        std::string key;  // of the value that holds the long key
    };
    // The key named in each warning is the value that holds the long key, not the key itself. A
    // long map key is reported at the map, as in paths.shot.targets or overrides, and a long key
    // inside a string is reported at that string.
    const std::vector<Case> cases = {
        {"paths: { " + shot + "targets: { '" + kLong + "': 'value' } } }", "paths.shot.targets"},
        {"paths: { " + shot + "target: '" + kLong + "' } }", "paths.shot.target"},
        {"paths: { " + shot + "format_update_keys: ['x', '" + kLong + "'] } }",
         "paths.shot.format_update_keys[1]"},
        {"paths: { " + shot + "placeholders: { '" + kLong + "': 'p' } } }", "paths.shot.placeholders"},
        {"paths: { " + shot + "parse: { targets: { '" + kLong + "': 'value' } } } }", "paths.shot.parse.targets"},
        {"paths: { " + shot + "parse: { target: '" + kLong + "' } } }", "paths.shot.parse.target"},
        {"paths: { " + shot + "parse: [ { expression: '{value} -> v', targets: { '" + kLong + "': 'v' } } ] } }",
         "paths.shot.parse[0].targets"},
        // Outputs of a rule without targets are stored under their names.
        {"paths: { " + shot + "parse: { expression: '{value} -> " + kLong + "' } } }",
         "paths.shot.parse.expression"},
        {"paths: { " + shot + "parse: { expressions: ['$lower({value}) -> x, " + kLong + ":?'] } } }",
         "paths.shot.parse.expressions[0]"},
        {"paths: { " + shot + "parse: [ {}, { expressions: ['{" + kLong + "} -> v'] } ] } }",
         "paths.shot.parse[1].expressions[0]"},
        {"paths: { " + shot + "format: 'v{" + kLong + ":03d}' } }", "paths.shot.format"},
        {"paths: { " + shot + "format: ['{x}', '$upper({" + kLong + "})'] } }", "paths.shot.format[1]"},
        {"paths: { " + shot + "format: [ { expression: '{x}', when: { key: '" + kLong + "' } } ] } }",
         "paths.shot.format[0].when.key"},
        {"paths: { " + shot + "format: [ {}, { expression: '{x}', when: { keys: ['x', '" + kLong + "'] } } ] } }",
         "paths.shot.format[1].when.keys[1]"},
        {"paths: { " + shot + "paths: { sub: { switch: [ { value: 'a', paths: { leaf: { target: '" + kLong +
             "' } } } ] } } } }",
         "paths.shot.paths.sub.switch[0].paths.leaf.target"},
        {"templates: { t: { targets: { '" + kLong + "': 'value' } } }, paths: { " + shot + "template: 't' } }",
         "paths.shot.targets"},
        {"paths: { " + shot + "} }, overrides: { '" + kLong + "': { pattern: 'x' } }", "overrides"},
        {"paths: { " + shot + "} }, overrides: { shot: { target: '" + kLong + "' } }", "overrides.shot.target"},
        {"context_filters: [ { shot: 'x' }, { '" + kLong + "': 'x' } ], paths: { " + shot + "} }",
         "context_filters[1]"},
    };
    // Each case gets a fresh folder on KOVRA_SCHEMA_PATH and a unique registry name, so one case's
    // refusal cannot carry over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir files;
        ScopedEnv on_path("KOVRA_SCHEMA_PATH", files.str());
        files.write("good.kovra", "{ uid: 'good', root_path: '/r', segmenter: 'FilesystemSegmenter', "
                                  "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } } }");
        // The bad schema shares the root and is tried first (longer uid).
        const std::string bad_file = files.write(
            "bad.kovra", "{ uid: 'bad_schema', root_path: '/r', segmenter: 'FilesystemSegmenter', " + c.body + " }");
        resolvers::GenericResolver r({}, "", uniqueRegistryName("key_parts"));

        LogCapture logs;
        setVerbosity(Verbosity::Info);
        // Both a read and a write must still go through 'good' at '/r' while bad_schema is
        // refused.
        const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
        const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
        const std::string out = logs.take();
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(read.schema_uid, "good");
        EXPECT_EQ(written.resolved_path, "/r/sh1");
        // The warning must end right after kRefusal, with a newline. Logs may be huge, so only the
        // first 3000 characters are printed on failure.
        EXPECT_TRUE(contains(out, "Refused schema 'bad_schema' from " + bad_file + ": bad value at key '" + c.key +
                                      "': " + kRefusal + "\n"))
            << out.substr(0, 3000);
    }
}

// The bound itself: keys of 1,000 parts are read and written back, and dots
// that name no key (in a literal format text) count for nothing. The original key of 100,000 parts is refused with its count.
TEST_F(DottedKeyPartsMendedFaults, KeysOfTheBoundAreTaken) {
    // at_bound has exactly kMaxParts parts, so it must be accepted. Appending "x" to it changes
    // its last part but not the count.
    const std::string at_bound = dotted(kMaxParts);
    // Two thousand dots inside a literal format text name no key, so they must not count toward
    // the bound.
    const std::string dots(2000, '.');
    schema("deep", "paths: { shot: { pattern: 'sh\\\\d+', target: '" + at_bound +
                       "', format: '{" + at_bound + "}', paths: { take: { pattern: 't[.]*', format: 't" + dots +
                       "', parse: { expression: '{value} -> " + at_bound + "x' } } } } }");
    // A key of 100,000 parts. The pattern x\d+ lets only this schema match '/r/x1', so reading
    // that path reaches the refusal.
    schema("huge", "paths: { shot: { pattern: 'x\\\\d+', target: '" + dotted(100'000) + "' } }");
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    // The path /r/sh1/t.... matches shot, then take, whose pattern t[.]* takes the literal dots.
    const auto read = r.contextFromPath("/r/sh1/t" + dots, std::nullopt, std::nullopt);
    const auto written = r.pathFromContext(read.context, std::nullopt, std::nullopt);
    const auto refused = r.contextFromPath("/r/x1", std::nullopt, std::nullopt);
    const std::string out = logs.take();
    EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(read.context, at_bound), "sh1");
    // take's parse rule stores the whole value under the 1000-part key ending in x, so the dots
    // come back unchanged.
    EXPECT_EQ(textAt(read.context, at_bound + "x"), "t" + dots);
    EXPECT_EQ(written.resolved_path, "/r/sh1/t" + dots);
    // Only 'huge' could match this path, and it is refused, so the read ends in ERROR instead of a
    // match.
    EXPECT_EQ(refused.status, ResolverStatus::ERROR);
    EXPECT_FALSE(contains(out, "Refused schema 'deep'")) << out.substr(0, 3000);
    // The beginning quoted here is kLong's first 40 characters, so the test expects dotted to
    // begin the same way for any part count.
    EXPECT_TRUE(contains(out, "Refused schema 'huge' from " + (dir.path() / "huge.kovra").string() +
                                  ": bad value at key 'paths.shot.target': dotted key of 100000 parts, more than "
                                  "1000, beginning '" +
                                  kLong.substr(0, 40) + "'\n"))
        << out.substr(0, 3000);
}

// A template read alone, for a template value, is refused on its own.
TEST_F(DottedKeyPartsMendedFaults, TemplatesReadAloneAreRefusedOnTheirOwn) {
    // Only the template 'bad' carries the long key. The schema's paths and its template 'ok' have
    // none, so the refusal must stay with that one template.
    schema("good", "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }, templates: { ok: { pattern: "
                   "'(\\\\w+)', parse: { targets: { v: { group: 1 } } } }, bad: { pattern: '(\\\\w+)', parse: { "
                   "expression: '{value} -> " +
                       kLong + "' } } }");
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    // A refused template yields an empty map and does not throw.
    const AnyMap refused = r.parseTemplateValue("abc", "bad", std::nullopt, std::nullopt);
    const AnyMap taken = r.parseTemplateValue("abc", "ok", std::nullopt, std::nullopt);
    const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
    const std::string out = logs.take();
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(textAt(taken, "v"), "abc");
    EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(contains(out, "Refused template 'bad' of schema 'good' from " + (dir.path() / "good.kovra").string() +
                                  ": bad value at key 'templates.bad.parse.expression': " + kRefusal + "\n"))
        << out.substr(0, 3000);
    // The refusal names the template, and no whole-schema refusal appears.
    EXPECT_FALSE(contains(out, "Refused schema")) << out.substr(0, 3000);
}
