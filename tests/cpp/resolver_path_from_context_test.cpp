// pathFromContext end to end: schema files on KOVRA_SCHEMA_PATH, candidates,
// endpoint filtering, nested-match reduction and the deprecated comparison.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "resolver_path_test_support.h"

#include "log_capture.h"
#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using ResolverPathFromContext = SchemaFilesTest;

const ResolverStatus kAmbiguous = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;
const std::vector<std::string> kShot = {"shot"};

// shot at /r/<shot>, its tasks below it.
const char* const kShotTree = R"(paths: {
  shot: { pattern: 'sh\\d+', target: 'shot', endpoint: 'shot', paths: {
    task: { pattern: '[a-z]+', format: '{task}' } } } })";

}  // namespace

TEST_F(ResolverPathFromContext, NoSchemaAdmittedIsAnError) {
    schema("shots", kShotTree);
    auto r = resolver();
    const AnyMap values = ctx({{"shot", "sh1"s}});
    const auto result = r.pathFromContext(values, std::nullopt, std::vector<std::string>{"nothing*"});
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(textAt(result.context, "shot"), "sh1");
    EXPECT_FALSE(result.resolved_path);
    EXPECT_FALSE(result.schema_uid);
    EXPECT_TRUE(result.matches.empty());
    // A default filter of the resolver applies when the call gives none.
    auto filtered = resolver({}, "nothing");
    EXPECT_EQ(filtered.pathFromContext(values, std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
}

TEST_F(ResolverPathFromContext, WritesTheSchemaTree) {
    schema("shots", kShotTree);
    const auto result = write(ctx({{"shot", "sh1"s}, {"task", "comp"s}}));
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/sh1/comp");
    EXPECT_EQ(result.schema_uid, "shots");
    EXPECT_EQ(result.schema_endpoint_path, "shot.task");
    EXPECT_FALSE(result.schema_endpoint);
    EXPECT_EQ(textAt(result.context, "task"), "comp");
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_EQ(textAt(result.matches.front().context, "shot"), "sh1");
    EXPECT_FALSE(result.matches.front().source_path);
    EXPECT_TRUE(result.missing_context.empty());
    EXPECT_FALSE(result.furthest_segment);

    // The three-argument form is the four-argument one without children.
    auto r = resolver();
    const auto three = r.pathFromContext(ctx({{"shot", "sh1"s}, {"task", "comp"s}}), kShot, std::nullopt);
    EXPECT_EQ(three.resolved_path, "/r/sh1");
}

TEST_F(ResolverPathFromContext, NestedMatchesOnOneEndpointAreReduced) {
    schema("shots", kShotTree);
    const AnyMap one_task = ctx({{"shot", "sh1"s}, {"task", "comp"s}});
    auto result = write(one_task, kShot);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/sh1");
    EXPECT_EQ(result.schema_endpoint, "shot");
    EXPECT_EQ(result.schema_endpoint_path, "shot");
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/sh1"}));

    result = write(one_task, kShot, true);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/sh1/comp");
    EXPECT_EQ(result.schema_endpoint, "shot");
}

TEST_F(ResolverPathFromContext, SeveralPathsBelowAnEndpointAllSurvive) {
    registerCandidates(core::Registry::instance(registry_name));
    schema("shots", R"(paths: {
      shot: { pattern: 'sh\\d+', target: 'shot', endpoint: 'shot', paths: {
        task: { pattern: '[a-z]+', format: '$candidates({tasks})' } } } })");
    const auto result = write(ctx({{"shot", "sh1"s}, {"tasks", "comp|anim"s}}), kShot, true);
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/sh1/comp", "/r/sh1/anim"}));
}

TEST_F(ResolverPathFromContext, MatchesOnDifferentEndpointsAreNotReduced) {
    schema("kinds", R"(paths: { kind: { format: '{kind}', switch: [
      { value: 'a', paths: { x: { format: '{x}', endpoint: 'ex' } } },
      { value: 'b', paths: { y: { format: '{y}', endpoint: 'why' } } } ] } })");
    const AnyMap values = ctx({{"kind", "any"s}, {"x", "1"s}, {"y", "2"s}});
    const auto result = write(values, std::vector<std::string>{"ex", "why"});
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/any/1", "/r/any/2"}));
    EXPECT_EQ(write(values, std::vector<std::string>{"why"}).resolved_path, "/r/any/2");
}

TEST_F(ResolverPathFromContext, EndpointRequestsThatQualifyNothing) {
    schema("shots", kShotTree);
    const AnyMap values = ctx({{"shot", "sh1"s}, {"task", "comp"s}});
    // A dotted request writes through the undotted endpoint, but the reduction
    // compares exactly: the write's own result stands, matches included.
    const auto dotted = write(values, std::vector<std::string>{"seq.shot"});
    EXPECT_EQ(dotted.status, kAmbiguous);
    EXPECT_EQ(paths(dotted.matches), (std::vector<std::string>{"/r/sh1/comp", "/r/sh1"}));
    // An empty list asks for endpoints that nothing ends on.
    const auto none = write(values, std::vector<std::string>{});
    EXPECT_EQ(none.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(none.schema_uid, "shots");
}

TEST_F(ResolverPathFromContext, CandidatesShareTheWorkingContext) {
    // Tried first (longer uid): reads seq and shot out of code, then fails to write.
    schema("first_schema", R"(paths: {
      code: { pattern: '(SQ\\d+)_(SH\\d+)', format_update_keys: ['seq', 'shot'],
              targets: { seq: { group: 1 }, shot: { group: 2 }, code: { variable: 'value' } },
              format: '{missing}' } })");
    schema("second", R"(paths: { seq: { format: '{seq}', paths: { shot: { format: '{shot}' } } } })");
    const AnyMap input = ctx({{"code", "SQ1_SH2"s}});
    const auto result = write(input);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.schema_uid, "second");
    EXPECT_EQ(result.resolved_path, "/r/SQ1/SH2");
    EXPECT_EQ(textAt(result.context, "seq"), "SQ1");
    EXPECT_EQ(textAt(input, "seq"), "<missing>");  // the caller's context is untouched
}

TEST_F(ResolverPathFromContext, LongestPartialOfAllCandidates) {
    schema("deep_schema", R"(paths: { a: { format: 'aaaa', paths: { b: { format: '{missing}' } } } })",
           "/r/longer");
    schema("short", R"(paths: { a: { format: '{missing}' } })");
    const auto result = write(ctx({}));
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.schema_uid, "deep_schema");
    EXPECT_EQ(result.resolved_path, "/r/longer");
}

// Many keys at the top and in a map below it: each one is still found.
TEST_F(ResolverPathFromContext, LargeContextsAreSearchedWhole) {
    schema("shots", R"(paths: {
      shot: { pattern: 'sh\\d+', target: 'shot', endpoint: 'shot', paths: {
        task: { pattern: '[a-z]+', format: '{info.task}_{info.step}' } } } })");
    // How many more keys the top level and the map below it hold.
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {29, 30}, {30, 31}, {0, 33}, {0, 2000}, {33, 0}, {2000, 2000}};
    for (const auto& [top, below] : cases) {
        AnyMap values = ctx({{"shot", "sh1"s}, {"info.task", "comp"s}, {"info.step", "a"s}});
        auto& info = *std::any_cast<AnyMap>(&values["info"]);
        // Names on both sides of the ones the rules read.
        auto name = [](int n) { return (n % 2 ? "a" : "z") + std::to_string(n); };
        for (int n = 0; n < top; ++n) values[name(n)] = n;
        for (int n = 0; n < below; ++n) info[name(n)] = n;
        EXPECT_EQ(write(values).resolved_path, "/r/sh1/comp_a") << top << " " << below;
    }
}

TEST_F(ResolverPathFromContext, EntryIsLogged) {
    schema("shots", kShotTree);
    LogCapture logs;
    setVerbosity(Verbosity::Info);
    write(ctx({{"shot", "sh1"s}}));
    EXPECT_NE(logs.take().find("pathFromContext"), std::string::npos);
}

namespace {

// Two roads to one shot: a plain segment and a deprecated one. Segments of a
// level come in key order, so `first` and `second` name which is tried first.
std::string twoRoads(const std::string& first, const std::string& second, bool deprecated_first,
                     const std::string& plain_format, const std::string& old_format) {
    const std::string plain = "{ format: '" + plain_format + "', endpoint: 'shot' }";
    const std::string old = "{ deprecated: true, format: '" + old_format +
                            "', paths: { legacy: { format: 'L_{shot}', endpoint: 'shot' } } }";
    return "paths: { show: { format: '{show}', paths: { " + first + ": " +
           (deprecated_first ? old : plain) + ", " + second + ": " + (deprecated_first ? plain : old) +
           " } } }";
}

const AnyMap kShow = ctx({{"show", "s"s}, {"shot", "sh1"s}, {"old_folder", "_old"s}, {"empty", ""s}});

}  // namespace

TEST_F(ResolverPathFromContext, DeprecatedComparisonAfterThePlainRoad) {
    schema("plain_first", twoRoads("current", "old", false, "{shot}", "{old_folder}"));
    // Without deprecated segments there is no comparison.
    EXPECT_EQ(write(kShow, kShot).status, ResolverStatus::SUCCESS);

    const auto both = write(kShow, kShot, false, includingDeprecated());
    EXPECT_EQ(both.status, kAmbiguous);
    EXPECT_EQ(both.resolved_path, "/r/s/sh1");
    EXPECT_TRUE(both.used_deprecated_traversal);
    EXPECT_EQ(both.schema_endpoint, "shot");
    EXPECT_EQ(both.schema_endpoint_path, "show.current");
    EXPECT_EQ(paths(both.matches), (std::vector<std::string>{"/r/s/sh1", "/r/s/_old/L_sh1"}));
    ASSERT_EQ(both.matches.size(), 2u);
    EXPECT_FALSE(both.matches[0].used_deprecated_traversal);
    EXPECT_TRUE(both.matches[1].used_deprecated_traversal);
    EXPECT_EQ(both.matches[1].schema_endpoint_path, "show.old.legacy");
    EXPECT_EQ(textAt(both.matches[1].context, "show"), "s");

    // The deprecated road writes nothing: the first answer stands.
    const auto single =
        write(ctx({{"show", "s"s}, {"shot", "sh1"s}}), kShot, false, includingDeprecated());
    EXPECT_EQ(single.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(single.resolved_path, "/r/s/sh1");
    EXPECT_FALSE(single.used_deprecated_traversal);
}

TEST_F(ResolverPathFromContext, DeprecatedComparisonAfterTheDeprecatedRoad) {
    schema("old_first", twoRoads("archive", "current", true, "{shot}", "{old_folder}"));
    // Written in its place, the deprecated segment comes first; the road that
    // leaves deprecated segments out answers first in the result.
    const auto both = write(kShow, kShot, false, includingDeprecated());
    EXPECT_EQ(both.status, kAmbiguous);
    EXPECT_EQ(both.resolved_path, "/r/s/sh1");
    EXPECT_EQ(paths(both.matches), (std::vector<std::string>{"/r/s/sh1", "/r/s/_old/L_sh1"}));
    ASSERT_EQ(both.matches.size(), 2u);
    EXPECT_TRUE(both.matches[0].used_deprecated_traversal);
    EXPECT_TRUE(both.matches[1].used_deprecated_traversal);
    EXPECT_TRUE(both.used_deprecated_traversal);

    // Left out, the deprecated segment's children stand in its place.
    const auto plain = write(kShow, kShot);
    EXPECT_EQ(plain.resolved_path, "/r/s/sh1");
}

class ResolverPathFromContextMendedFaults : public SchemaFilesTest {};

TEST_F(ResolverPathFromContextMendedFaults, SamePathFromBothRoadsIsOneAnswer) {
    // The deprecated segment and the plain one write the same component and
    // the same child, so both roads give the same path.
    auto sameRoads = [](const std::string& first, const std::string& second, bool deprecated_first) {
        const std::string below =
            "format: '{old_folder}', paths: { legacy: { format: 'L_{shot}', endpoint: 'shot' } }";
        const std::string plain = "{ " + below + " }";
        const std::string old = "{ deprecated: true, " + below + " }";
        return "paths: { show: { format: '{show}', paths: { " + first + ": " +
               (deprecated_first ? old : plain) + ", " + second + ": " + (deprecated_first ? plain : old) +
               " } } }";
    };
    schema("old_first", sameRoads("archive", "current", true));
    const auto result = write(kShow, kShot, false, includingDeprecated());
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r/s/_old/L_sh1");
    EXPECT_TRUE(result.used_deprecated_traversal);
    EXPECT_EQ(result.matches.size(), 1u);

    // The same with the plain road written first.
    schema("plain_first", sameRoads("current", "old", false));
    const auto plain_first =
        write(kShow, kShot, false, includingDeprecated());
    EXPECT_EQ(plain_first.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(plain_first.resolved_path, "/r/s/_old/L_sh1");
    EXPECT_EQ(plain_first.schema_uid, "plain_first");
    EXPECT_FALSE(plain_first.used_deprecated_traversal);
}

TEST_F(ResolverPathFromContextMendedFaults, ContextValuesCannotClimbOutOfTheTree) {
    schema("shots", kShotTree);
    for (const std::string bad : {"..", "../../etc", "sh1/../../x"}) {
        const auto result = write(ctx({{"shot", "sh1"s}, {"task", bad}}));
        EXPECT_EQ(result.status, ResolverStatus::PARTIAL) << bad;
        EXPECT_EQ(result.resolved_path, "/r") << bad;
    }
}

// An empty value, placeholder or functor output is refused as a component:
// written, it would vanish from the path and the levels below would move up.
class ResolverPathFromContextEmptyValueMendedFaults : public SchemaFilesTest {};

TEST_F(ResolverPathFromContextEmptyValueMendedFaults, EmptyValuesDoNotShiftLevels) {
    const char* const levels = R"(paths: {
      show: { pattern: '[a-z0-9]+', target: 'show', format: '%s', paths: {
        shot: { pattern: '[a-z0-9]+', target: 'shot', format: '{shot}', endpoint: 'shot' } } } })";
    auto tree = [&](const std::string& show_format) {
        std::string body = levels;
        return body.replace(body.find("%s"), 2, show_format);
    };
    schema("plain", tree("{show}"), "/s");
    schema("called", tree("$lower({show})"), "/c");
    struct Case {
        const char* name;
        const char* uid;
        AnyMap values;
        Endpoints endpoint;
        std::optional<std::string> written;  // absent: partial, at the root
    };
    const Endpoints shot = kShot;
    const std::vector<Case> cases = {
        {"show empty", "plain", ctx({{"show", ""s}, {"shot", "sh1"s}}), shot, std::nullopt},
        {"show empty, any end", "plain", ctx({{"show", ""s}, {"shot", "sh1"s}}), std::nullopt, std::nullopt},
        {"shot empty", "plain", ctx({{"show", "abc"s}, {"shot", ""s}}), shot, std::nullopt},
        {"shot empty, any end", "plain", ctx({{"show", "abc"s}, {"shot", ""s}}), std::nullopt, std::nullopt},
        {"empty placeholder", "plain", ctx({{"show", PlaceholderValue("")}, {"shot", "sh1"s}}), shot,
         std::nullopt},
        {"empty functor output", "called", ctx({{"show", ""s}, {"shot", "sh1"s}}), shot, std::nullopt},
        {"both given", "plain", ctx({{"show", "abc"s}, {"shot", "sh1"s}}), shot, "/s/abc/sh1"s},
        {"both given, through the functor", "called", ctx({{"show", "ABC"s}, {"shot", "sh1"s}}), shot,
         "/c/abc/sh1"s},
    };
    auto r = resolver();
    for (const auto& c : cases) {
        const auto result = r.pathFromContext(c.values, c.endpoint, std::vector<std::string>{c.uid}, false);
        if (!c.written) {
            EXPECT_EQ(result.status, ResolverStatus::PARTIAL) << c.name;
            EXPECT_EQ(result.resolved_path, c.uid == "plain"s ? "/s" : "/c") << c.name;
            EXPECT_FALSE(result.schema_endpoint) << c.name;
            continue;
        }
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS) << c.name;
        EXPECT_EQ(result.resolved_path, c.written) << c.name;
        // Read back, each level holds its own value.
        const auto read = r.contextFromPath(*result.resolved_path, c.endpoint, std::vector<std::string>{c.uid});
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS) << c.name;
        EXPECT_EQ(textAt(read.context, "show"), "abc") << c.name;
        EXPECT_EQ(textAt(read.context, "shot"), "sh1") << c.name;
    }
}

// Nested matches on one endpoint reduced among many candidates: a glob over a
// large folder gives one candidate per entry, and the reduction must stay
// linear in them while finding the same survivors as among a few.
namespace {

using ResolverEndpointReductionMendedFaults = SchemaFilesTest;

// Joins with texts that differ from the plain join but not in normal form:
// "dot-x" as "/./x", "up-x" as "/q/../x", "back-x" as "\x".
class OddJoinSegmenter : public ISegmenter {
public:
    std::string pathPattern() const override { return ".*"; }
    std::vector<std::string> splitPath(const std::string&, const std::string&) const override { return {}; }
    bool matchesRoot(const std::string&, const std::string&) const override { return true; }
    std::string joinSegments(const std::string& root, const std::vector<std::string>& segments) const override {
        std::string path = root;
        for (const auto& segment : segments) {
            if (segment.rfind("dot-", 0) == 0)
                path += "/./" + segment.substr(4);
            else if (segment.rfind("up-", 0) == 0)
                path += "/q/../" + segment.substr(3);
            else if (segment.rfind("back-", 0) == 0)
                path += "\\" + segment.substr(5);
            else
                path += "/" + segment;
        }
        return path;
    }
};

double secondsOf(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

// The survivors among a few candidates whose texts nest in normal form only,
// or share first bytes without nesting.
TEST_F(ResolverEndpointReductionMendedFaults, NormalFormsDecideAmongFewCandidates) {
    auto& registry = core::Registry::instance(registry_name);
    registerCandidates(registry);
    ExternalResource info;
    info.uid = "tests.OddJoinSegmenter";
    info.name = "OddJoinSegmenter";
    info.module = "tests";
    registry.registerSegmenter(info, [] { return std::make_shared<OddJoinSegmenter>(); });
    schema("shots", R"(paths: {
      shot: { format: '$candidates({shots})', endpoint: 'shot', paths: {
        task: { format: '$candidates({tasks})' } } } })",
           "/r", "tests.OddJoinSegmenter");
    const AnyMap values = ctx({{"shots", "a|dot-a|ab"s}, {"tasks", "t|up-t|back-t"s}});

    const auto ancestors = write(values, std::vector<std::string>{"shot"});
    EXPECT_EQ(ancestors.status, kAmbiguous);
    EXPECT_EQ(paths(ancestors.matches), (std::vector<std::string>{"/r/a", "/r/./a", "/r/ab"}));

    const auto children = write(values, std::vector<std::string>{"shot"}, true);
    EXPECT_EQ(children.status, kAmbiguous);
    EXPECT_EQ(paths(children.matches),
              (std::vector<std::string>{"/r/a/t", "/r/a/q/../t", "/r/a\\t", "/r/./a/t", "/r/./a/q/../t",
                                        "/r/./a\\t", "/r/ab/t", "/r/ab/q/../t", "/r/ab\\t"}));
}

// A folder of thousands of entries: every entry survives on its own, and
// asking for the endpoint costs about what writing without it does.
TEST_F(ResolverEndpointReductionMendedFaults, LargeFolderIsReducedInLinearTime) {
    constexpr int kEntries = 4000;
    const std::string root = dir.str() + "/frames";
    // f1 is a prefix of f10 as text, not as a path.
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i) names.push_back("f" + std::to_string(i));
    std::filesystem::create_directories(root);
    for (const auto& name : names) std::ofstream(root + "/" + name).flush();
    std::sort(names.begin(), names.end());
    schema("frames", R"(paths: {
      frame: { format: '$glob(*, none)', endpoint: 'frame', paths: { layer: { format: '{layer}' } } } })",
           root);
    auto r = resolver();
    const AnyMap values = ctx({{"layer", "beauty"s}});
    const Endpoints frame = std::vector<std::string>{"frame"};

    const auto ancestors = r.pathFromContext(values, frame, std::nullopt, false);
    EXPECT_EQ(ancestors.status, kAmbiguous);
    const auto children = r.pathFromContext(values, frame, std::nullopt, true);
    EXPECT_EQ(children.status, kAmbiguous);
    ASSERT_EQ(ancestors.matches.size(), names.size());
    ASSERT_EQ(children.matches.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ancestors.matches[i].resolved_path, root + "/" + names[i]);
        EXPECT_EQ(children.matches[i].resolved_path, root + "/" + names[i] + "/beauty");
        EXPECT_EQ(children.matches[i].schema_endpoint, "frame");
    }

    const double with_endpoint = secondsOf([&] { r.pathFromContext(values, frame, std::nullopt, false); });
    const double without = secondsOf([&] { r.pathFromContext(values, std::nullopt, std::nullopt, false); });
    // Linear work gives a ratio near 1; comparing every pair gave hundreds.
    EXPECT_LT(with_endpoint, 4 * without + 0.05) << with_endpoint << " s against " << without << " s";
}

// A long list of matches keeps the first of each path text, in order, as a short one does.
TEST_F(ResolverEndpointReductionMendedFaults, LongMatchListsKeepTheFirstOfEachPath) {
    registerCandidates(core::Registry::instance(registry_name));
    schema("names", "paths: { name: { format: '$candidates({names})' } }");
    for (const auto& [names, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"a|b|a", {"/r/a", "/r/b"}},
             {"a|b|c|d|e|f|g|h|a|i|b|j", {"/r/a", "/r/b", "/r/c", "/r/d", "/r/e", "/r/f", "/r/g", "/r/h", "/r/i",
                                          "/r/j"}}}) {
        const auto result = write(ctx({{"names", names}}));
        EXPECT_EQ(paths(result.matches), expected) << names;
    }
}

// A functor that calls back into the resolver that is writing: during the
// second write of the deprecated comparison the nested call used to meet that
// write's own settings (deprecated segments left out, or only deprecated
// segments tried) and answered otherwise than a fresh call.
namespace {

const std::vector<std::string> kTarget = {"target"};
const AnyMap kTargetContext = ctx({{"show", "s"s}, {"shot", "sh1"s}, {"old_folder", "_old"s}});
const char* const kDeprecatedTargetPath = "/t/s/_old/L_sh1";

// A show with two roads to its shots, a plain one and a deprecated one, in
// key order `first` then `second`, that read paths as well as write them; the
// show's component is formatted by `show_format`.
std::string twoReadableRoads(const std::string& show_format, const std::string& first, const std::string& second,
                             bool deprecated_first) {
    const std::string plain = "{ pattern: 'sh\\\\d+', target: 'shot', format: '{shot}', endpoint: 'shot' }";
    const std::string old =
        "{ deprecated: true, pattern: '_old', format: '{old_folder}', paths: { legacy: {"
        " pattern: 'L_(sh\\\\d+)', targets: { shot: { group: 1 } }, format: 'L_{shot}', endpoint: 'shot' } } }";
    return "paths: { show: { pattern: '[a-z]+', target: 'show', format: '" + show_format + "', paths: { " +
           first + ": " + (deprecated_first ? old : plain) + ", " + second + ": " +
           (deprecated_first ? plain : old) + " } } }";
}

// Formats to its input; each time, it first reads and writes through the
// resolver it serves (the "target" schema, which calls no functor) and keeps
// what those nested calls answered.
class CallingBack : public IFunctor {
public:
    CallingBack(resolvers::GenericResolver*& resolver, std::vector<std::string>& answers)
        : resolver_(resolver), answers_(answers) {}

    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {};
    }

    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext&) override {
        answers_.push_back(resolver_test::describe(
            resolver_->contextFromPath(kDeprecatedTargetPath, std::nullopt, kTarget)));
        answers_.push_back(
            resolver_test::describe(resolver_->pathFromContext(kTargetContext, kShot, kTarget)));
        FormatResult result;
        result.success = true;
        result.output = std::get<std::string>(inputs.front());
        return result;
    }

private:
    resolvers::GenericResolver*& resolver_;
    std::vector<std::string>& answers_;
};

class ResolverReentryMendedFaults : public SchemaFilesTest {
protected:
    ResolverReentryMendedFaults() {
        KovraFunctorInfo info;
        info.uid = "tests.reentry.CallingBack";
        info.name = "calling_back";
        info.module = "tests.reentry";
        core::Registry::instance(registry_name).registerFunctor(info, [this] {
            return std::make_shared<CallingBack>(calling, answers);
        });
        schema("target", twoReadableRoads("{show}", "current", "old", false), "/t");
    }

    resolvers::GenericResolver* calling = nullptr;
    std::vector<std::string> answers;
};

}  // namespace

TEST_F(ResolverReentryMendedFaults, NestedCallsAnswerAsFreshCalls) {
    struct Case {
        const char* name;
        const char* uid;  // one per case: built schemas are kept by uid
        const char* first;
        const char* second;
        bool deprecated_first;
    };
    // Variant A: the first write went the deprecated way, the second leaves
    // deprecated segments out. Variant B: the first write went the plain way,
    // the second tries only deprecated segments.
    const std::vector<Case> cases = {
        {"deprecated road first", "archive_first", "archive", "current", true},
        {"plain road first", "current_first", "current", "old", false},
    };

    auto fresh = resolver(includingDeprecated());
    const std::string fresh_read =
        resolver_test::describe(fresh.contextFromPath(kDeprecatedTargetPath, std::nullopt, kTarget));
    const std::string fresh_write =
        resolver_test::describe(fresh.pathFromContext(kTargetContext, kShot, kTarget));
    // What the nested calls must see: the deprecated road reads, and the write
    // gives both roads.
    ASSERT_EQ(fresh_read.substr(0, 2), "1 ") << fresh_read;
    ASSERT_EQ(fresh_write.substr(0, 2), "9 ") << fresh_write;

    for (const auto& c : cases) {
        schema(c.uid, twoReadableRoads("$calling_back({show})", c.first, c.second, c.deprecated_first));
        auto r = resolver(includingDeprecated());
        calling = &r;
        answers.clear();
        const auto result = r.pathFromContext(kTargetContext, kShot, std::vector<std::string>{c.uid});
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS) << c.name;
        EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/s/sh1", "/r/s/_old/L_sh1"})) << c.name;
        // One pair of nested calls per write of the show: both writes called back.
        ASSERT_EQ(answers.size(), 4u) << c.name;
        for (std::size_t i = 0; i < answers.size(); i += 2) {
            EXPECT_EQ(answers[i], fresh_read) << c.name << ", write " << i / 2;
            EXPECT_EQ(answers[i + 1], fresh_write) << c.name << ", write " << i / 2;
        }
        // And the resolver goes on as before the call.
        EXPECT_EQ(resolver_test::describe(r.pathFromContext(kTargetContext, kShot, kTarget)), fresh_write)
            << c.name;
        calling = nullptr;
    }
}
