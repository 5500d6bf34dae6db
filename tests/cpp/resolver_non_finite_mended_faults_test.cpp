// A number that is not finite (NaN, an infinity) formatted into a component
// used to be written with SUCCESS ("shot_vnan.exr"), and no such path reads
// back: such a component is refused as an empty one is.

#include <cmath>
#include <limits>

#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

// SchemaFilesTest supplies schema(), which registers a schema text under a uid and root, and
// resolver(), which builds a resolver over them.
class ResolverNonFiniteValueMendedFaults : public SchemaFilesTest {};

// Both signs of each value are tried in the cases: -kNan gives a NaN with its sign bit set.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A shot folder and its versioned files; the file's component is written by
// `file_format`, the shot's by `shot_format`.
std::string versions(const std::string& shot_format, const std::string& file_format) {
    // shot_format is placed inside double quotes. file_format is spliced in unquoted, so the
    // caller passes either a quoted text or a list of rule maps, as the "rules" schema does.
    return "paths: { shot: { pattern: '[a-z0-9]+', target: 'shot', format: \"" + shot_format +
           "\", paths: { file: { pattern: '([a-z]+)_v(\\\\d+)\\\\.exr', endpoint: 'file', targets: {"
           " name: { group: 1 }, version: { group: 2, type: 'int' } }, format: " +
           file_format + " } } } }";
}

// In the query, version and tag have their own partitions. Any other key falls to the fallback
// partition, which reads into options.<key> and writes back as $K=$V.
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
    // Here the shot value passes through $lower, so a non-finite shot reaches its component by way
    // of a functor call.
    schema("called", versions("$lower({shot})", "'{name}_v{version:03d}.exr'"), "/c");
    schema("query", kQuery, "media://", "URISegmenter");
    schema("switched", kSwitched, "/w");
    struct Case {
        const char* name;
        const char* uid;
        AnyMap values;
        const char* endpoint;
        std::string written;  // the root when nothing is written
        // Only successful cases are read back, and only refused cases are checked for PARTIAL with
        // no endpoint.
        bool success;
    };
    // The finite cases show how the type shapes the text. An integer 7 through {version:03d} gives
    // "shot_v007.exr", while the real 7.0 gives "shot_v7.exr", and the real 10.0 through $lower
    // gives the folder "10".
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
        // The third argument limits writing to the case's own schema uid. false asks for the
        // endpoint's own path, not the paths below it.
        const auto result = r.pathFromContext(c.values, endpoint, std::vector<std::string>{c.uid}, false);
        EXPECT_EQ(result.resolved_path, c.written) << c.name;
        if (!c.success) {
            // A refusal drops the whole path back to the root. In the "nan" case only the file
            // component is non-finite, yet "/p/sh1" is not written either.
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
