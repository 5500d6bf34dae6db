// A schema whose document holds a wrongly typed value is refused with a
// warning naming its file, uid and the key; every other schema keeps working
// and no resolver call throws.
#include "resolver_path_test_support.h"

#include <json/value.h>

#include <kovra/loader/file_schema_loader.h>

#include "log_capture.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using loader_test::contains;

// This fixture adds nothing to SchemaFilesTest; only TemplatesAreRefusedOnTheirOwn uses its schema
// helper.
class WronglyTypedSchemaValueIsRefused : public SchemaFilesTest {};

// This path is valid in the good schema. The last case reuses it, so only the override's cascade
// is wrong there.
const char* const kShots = "paths: { shot: { pattern: 'sh\\\\d+', target: 'shot' } }";

}  // namespace

TEST_F(WronglyTypedSchemaValueIsRefused, OtherSchemasKeepWorking) {
    struct Case {
        std::string body;
        std::string key;
    };
    // Each case pairs a bad body with the key the warning must name. List items appear as [n], and
    // a name that holds a dot is quoted in brackets, as in paths["a.b"].flags.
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
        // The search path points only at this case's temporary directory, and the unique registry
        // name gives each case its own resolver registry.
        ScopedEnv on_path("KOVRA_SCHEMA_PATH", files.str());
        const std::string name = uniqueRegistryName("refusal");
        // The bad schema shares the root and sorts first (longer uid).
        files.write("good.kovra", std::string("{ uid: 'good', root_path: '/r', segmenter: 'FilesystemSegmenter', ") +
                                      kShots + ", templates: { tag: { pattern: '(\\\\w+)' } } }");
        const std::string bad_file = files.write(
            "bad.kovra", std::string("{ uid: 'bad_schema', root_path: '/r', segmenter: 'FilesystemSegmenter', ") +
                             c.body + " }");
        resolvers::GenericResolver r({}, "", name);

        LogCapture logs;
        setVerbosity(Verbosity::Info);
        // The read must succeed through the good schema even though the refused one shares the
        // root /r and sorts first.
        const auto read = r.contextFromPath("/r/sh1", std::nullopt, std::nullopt);
        const std::string out = logs.take();
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(read.schema_uid, "good");
        // Only the prefix of the warning is checked: uid, file path and key. The detail after the
        // final colon may vary.
        EXPECT_TRUE(contains(out, "Refused schema 'bad_schema' from " + bad_file + ": bad value at key '" + c.key +
                                      "': "))
            << out;

        // A second capture covers the write and the template listing, where the refusal must not
        // be reported again.
        LogCapture again;
        setVerbosity(Verbosity::Info);
        const auto written = r.pathFromContext(ctx({{"shot", "sh1"s}}), std::nullopt, std::nullopt);
        EXPECT_EQ(written.resolved_path, "/r/sh1");
        EXPECT_EQ(written.schema_uid, "good");
        // Only the good schema's template "tag" is listed.
        EXPECT_EQ(r.availableTemplates(std::nullopt), std::vector<std::string>{"tag"});
        EXPECT_FALSE(contains(again.take(), "Refused")) << "refused once per resolver";

        // The loader itself still reports the document model's error.
        core::Registry registry(name + "-loader");
        // A separate registry, named from the same name with "-loader" appended, lets the loader
        // be checked on its own. preload must come before loadSchema.
        core::FileSchemaLoader loader(registry);
        loader.preload();
        EXPECT_THROW(loader.loadSchema("bad_schema"), Json::LogicError);
    }
}

TEST_F(WronglyTypedSchemaValueIsRefused, TemplatesAreRefusedOnTheirOwn) {
    // One good template and two bad ones sit in an otherwise valid schema, so a refusal can hit a
    // single template rather than the whole schema.
    schema("good",
           std::string(kShots) +
               ", templates: { ok: { pattern: '(\\\\w+)', parse: { targets: { v: { group: 1 } } }, format: '{v}' },"
               " bad_parse: { parse: { targets: { n: { group: 'id' } } } },"
               " bad_format: { format: [ { expression: 'x', when: { key: 'k', exists: 'yes' } } ] } }");
    const std::string file = (dir.path() / "good.kovra").string();
    auto r = resolver();
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    // A refused template neither parses nor formats: parsing gives an empty result and formatting
    // gives "".
    EXPECT_TRUE(r.parseTemplateValue("x", "bad_parse", std::nullopt, std::nullopt).empty());
    EXPECT_EQ(r.formatTemplateValue(ctx({{"k", "v"s}}), "bad_format", std::nullopt), "");
    EXPECT_EQ(textAt(r.parseTemplateValue("abc", "ok", std::nullopt, std::nullopt), "v"), "abc");
    EXPECT_EQ(r.formatTemplateValue(ctx({{"v", "abc"s}}), "ok", std::nullopt), "abc");
    EXPECT_EQ(r.contextFromPath("/r/sh1", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Refused template 'bad_parse' of schema 'good' from " + file +
                                  ": bad value at key 'templates.bad_parse.parse.targets.n.group': "))
        << out;
    // For a bad format, the expected key stops at templates.bad_format.format rather than going
    // down to when.exists.
    EXPECT_TRUE(contains(out, "Refused template 'bad_format' of schema 'good' from " + file +
                                  ": bad value at key 'templates.bad_format.format': "))
        << out;
    // A bad template must not cause the whole schema to be refused.
    EXPECT_FALSE(contains(out, "Refused schema")) << out;
}
