// A dotted key of 100,000 parts in a schema nested the contexts read through
// it 100,000 levels deep: writing one back overflowed the stack, and at
// 1,000,000 parts so did the caller's own destructor. Wherever a schema names
// a dotted key, more than 1,000 parts (the depth of the deepest tree a
// resolver walks) refuse the schema with the warning that names its file, uid
// and the key holding the value; other schemas keep working.

#include "resolver_path_test_support.h"

#include <json/value.h>

#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using loader_test::contains;

constexpr std::size_t kMaxParts = 1000;

// "k.k.k..." of `parts` parts.
std::string dotted(std::size_t parts) {
    std::string key = "k";
    for (std::size_t n = 1; n < parts; ++n) key += ".k";
    return key;
}

const std::string kLong = dotted(kMaxParts + 1);
const std::string kRefusal = "dotted key of 1001 parts, more than 1000, beginning '" + kLong.substr(0, 40) + "'";

class DottedKeyPartsMendedFaults : public SchemaFilesTest {};

}  // namespace

TEST_F(DottedKeyPartsMendedFaults, EveryPlaceASchemaNamesAKeyIsBounded) {
    const std::string shot = "shot: { pattern: 'sh\\\\d+', ";
    struct Case {
        std::string body;
        std::string key;  // of the value that holds the long key
    };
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
        const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
        const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
        const std::string out = logs.take();
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(read.schema_uid, "good");
        EXPECT_EQ(written.resolved_path, "/r/sh1");
        EXPECT_TRUE(contains(out, "Refused schema 'bad_schema' from " + bad_file + ": bad value at key '" + c.key +
                                      "': " + kRefusal + "\n"))
            << out.substr(0, 3000);
    }
}

// The bound itself: keys of 1,000 parts are read and written back, and dots
// that name no key (in a literal format text) count for nothing. The original key of 100,000 parts is refused with its count.
TEST_F(DottedKeyPartsMendedFaults, KeysOfTheBoundAreTaken) {
    const std::string at_bound = dotted(kMaxParts);
    const std::string dots(2000, '.');
    schema("deep", "paths: { shot: { pattern: 'sh\\\\d+', target: '" + at_bound +
                       "', format: '{" + at_bound + "}', paths: { take: { pattern: 't[.]*', format: 't" + dots +
                       "', parse: { expression: '{value} -> " + at_bound + "x' } } } } }");
    schema("huge", "paths: { shot: { pattern: 'x\\\\d+', target: '" + dotted(100'000) + "' } }");
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    const auto read = r.contextFromPath("/r/sh1/t" + dots, std::nullopt, std::nullopt);
    const auto written = r.pathFromContext(read.context, std::nullopt, std::nullopt);
    const auto refused = r.contextFromPath("/r/x1", std::nullopt, std::nullopt);
    const std::string out = logs.take();
    EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(read.context, at_bound), "sh1");
    EXPECT_EQ(textAt(read.context, at_bound + "x"), "t" + dots);
    EXPECT_EQ(written.resolved_path, "/r/sh1/t" + dots);
    EXPECT_EQ(refused.status, ResolverStatus::ERROR);
    EXPECT_FALSE(contains(out, "Refused schema 'deep'")) << out.substr(0, 3000);
    EXPECT_TRUE(contains(out, "Refused schema 'huge' from " + (dir.path() / "huge.kovra").string() +
                                  ": bad value at key 'paths.shot.target': dotted key of 100000 parts, more than "
                                  "1000, beginning '" +
                                  kLong.substr(0, 40) + "'\n"))
        << out.substr(0, 3000);
}

// A template read alone, for a template value, is refused on its own.
TEST_F(DottedKeyPartsMendedFaults, TemplatesReadAloneAreRefusedOnTheirOwn) {
    schema("good", "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }, templates: { ok: { pattern: "
                   "'(\\\\w+)', parse: { targets: { v: { group: 1 } } } }, bad: { pattern: '(\\\\w+)', parse: { "
                   "expression: '{value} -> " +
                       kLong + "' } } }");
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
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
    EXPECT_FALSE(contains(out, "Refused schema")) << out.substr(0, 3000);
}

namespace {

class RunTimeKeyPartsMendedFaults : public SchemaFilesTest {};

}  // namespace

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
