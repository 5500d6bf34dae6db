// The shortcuts of path resolution (remembered matches and look-ups, contexts
// lent to rules, values written in place, branches taken back instead of
// tried on copies) give what the plain steps give.

#include "resolver_test_support.h"

#include <kovra/core/registry.h>
#include <kovra/expressions/expression_evaluator.h>
#include <kovra/expressions/expression_parser.h>
#include <kovra/resolvers/generic_resolver.h>
#include <kovra/segmenters/filesystem_segmenter.h>

#include "expression_test_functors.h"
#include "regex_testing.h"

using namespace kovra;
using namespace resolver_test;
using resolvers::GenericResolver;

namespace {

// Schema files in a temporary folder and a resolver on a registry of its own.
class ResolverShortcuts : public ::testing::Test {
protected:
    ResolverShortcuts() : env("KOVRA_SCHEMA_PATH", dir.str()) {}

    void schema(const std::string& body) {
        dir.write("s.kovra",
                  "{ uid: 's', root_path: '/prod', segmenter: 'FilesystemSegmenter', " + body + " }");
    }

    KovraContextResolve resolve(const std::string& path) {
        return resolver.contextFromPath(path, std::nullopt, std::nullopt);
    }

    // The same path through the public walk step, whose branches work on
    // copies of the context.
    KovraContextResolve walkStep(const std::string& path) {
        GenericResolver::Impl impl(core::Registry::instance(registry_name), {}, registry_name, "");
        impl.ensureInitialized();
        const auto loaded = impl.loader.loadSchema("s");
        const auto parts = segmenters::FilesystemSegmenter().splitPath("/prod", path);
        AnyMap context;
        return impl.resolvePathRecursive(parts, 0, loaded->root_segments, "/prod", context, loaded, "",
                                         "", false);
    }

    TempDir dir;
    ScopedEnv env;
    std::string registry_name = uniqueRegistryName("shortcuts");
    GenericResolver resolver{KovraParseOptions(), "", registry_name};
};

std::string describe(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (const auto* number = std::any_cast<int>(&value)) return std::to_string(*number);
    if (const auto* map = std::any_cast<AnyMap>(&value)) {
        std::string out = "{";
        for (const auto& [key, item] : *map) out += (out.size() > 1 ? "," : "") + key + ":" + describe(item);
        return out + "}";
    }
    return "?";
}

}  // namespace

// A switch branch that parses values and then fails leaves none of them: the
// default children continue from the context as it stood before the branch.
TEST_F(ResolverShortcuts, AFailedBranchLeavesNothingBehind) {
    schema(
        "paths: { top: { pattern: '[a-z]+', targets: { 'info.a': { variable: 'value' } }, paths: {"
        "  kind: { pattern: '(a|b)', target: 'kind',"
        "    switch: [{ value: 'a', paths: { x: { pattern: 'x(\\\\d)',"
        "      targets: { kind: { variable: 'value' }, 'info.a': { group: 1 }, 'info.b': { group: 1 },"
        "                 'branch.x': { variable: 'value' } },"
        "      paths: { y: { pattern: 'never' } } } } }],"
        "    paths: { x: { pattern: 'x\\\\d', target: 'plain.x', paths: {"
        "      z: { pattern: 'z', target: 'plain.z' } } } } } } } }");
    const char* path = "/prod/top/a/x1/z";
    const auto fast = resolve(path);
    ASSERT_EQ(fast.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(describe(std::any(fast.context)), "{info:{a:top},kind:a,plain:{x:x1,z:z}}");
    EXPECT_EQ(fast.schema_endpoint_path, "top.kind.x.z");
    // Twice, and through the step that copies: the same.
    EXPECT_EQ(describe(std::any(resolve(path).context)), describe(std::any(fast.context)));
    EXPECT_EQ(describe(std::any(walkStep(path).context)), describe(std::any(fast.context)));
}

// Values that a merge would combine with maps already in the context are
// merged, not written over them.
TEST_F(ResolverShortcuts, ValuesThatWouldMergeAreMerged) {
    auto& registry = core::Registry::instance(registry_name);
    auto map_maker = std::make_shared<kovra::testing::LambdaFunctor>(
        [](const std::vector<InputValue>&, const std::vector<FunctorOutput>& outputs, const FunctorContext&) {
            ParseResult result;
            result.success = true;
            for (const auto& output : outputs)
                result.outputs[output.name] = ResolvedValue{AnyMap{{"d", std::string("1")}}, false};
            return result;
        },
        [](const std::vector<InputValue>&, const FunctorContext&) { return FormatResult(); });
    kovra::testing::registerFunctor(registry, "mapmaker", map_maker);
    schema(
        "paths: { first: { pattern: '[a-z]+', targets: { 'a.c': { variable: 'value' }, 'm.c': { variable: 'value' } },"
        "  paths: { second: { pattern: 'p(\\\\d)', targets: { a: { variable: 'value' }, 'a.b': { group: 1 } },"
        "    paths: { third: { pattern: '[a-z]+', parse: {"
        "      expressions: ['$mapmaker({value}) -> made'], targets: { m: 'made', 'w.x': 'value' } } } } } } } }");
    const auto result = resolve("/prod/one/p7/map");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    // "a" then "a.b" in one segment make a fresh map that merges with {c};
    // the functor's map merges with the map already under "m".
    EXPECT_EQ(describe(std::any(result.context)), "{a:{b:7,c:one},m:{c:one,d:1},w:{x:map}}");
    EXPECT_EQ(describe(std::any(walkStep("/prod/one/p7/map").context)), describe(std::any(result.context)));
}

// A rule sees the component under "value" even when the context holds a
// "value" of its own, and the context gets its own value back afterwards.
TEST_F(ResolverShortcuts, LentContextsComeBackAsTheyWere) {
    auto& registry = core::Registry::instance(registry_name);
    auto echo = kovra::testing::registerFunctor(registry, "echo", kovra::testing::makeEcho());
    schema(
        "paths: { first: { pattern: '[a-z]+', target: 'value', paths: {"
        "  second: { pattern: '([a-z]+)_(\\\\d+)', target: 'group[1]',"
        "    parse: { expressions: ['$echo({value}, {group[2]}) -> seen'], targets: { seen: 'seen' } } } } } }");
    const auto result = resolve("/prod/outer/inner_42");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "seen"), "inner_42|42");
    EXPECT_EQ(textAt(result.context, "value"), "outer");
    EXPECT_EQ(textAt(result.context, "group[1]"), "inner_42");
    // The functor saw the walk's context with the rule's entries on top.
    const AnyMap& seen = echo->last_context.context;
    EXPECT_EQ(textAt(seen, "value"), "inner_42");
    EXPECT_EQ(textAt(seen, "group[1]"), "inner");
    EXPECT_EQ(echo->last_context.parent, "/prod/outer");
}

// The path a rule sees as its parent is the path of the components above it,
// also below levels without rules and after a branch that failed deeper down.
TEST_F(ResolverShortcuts, RulesSeeTheirParentPathAtEveryDepth) {
    auto& registry = core::Registry::instance(registry_name);
    std::vector<std::string> parents;
    auto recorder = std::make_shared<kovra::testing::LambdaFunctor>(
        [&parents](const std::vector<InputValue>&, const std::vector<FunctorOutput>& outputs,
                   const FunctorContext& context) {
            parents.push_back(context.parent);
            ParseResult result;
            result.success = true;
            for (const auto& output : outputs) result.outputs[output.name] = ResolvedValue{context.parent, false};
            return result;
        },
        [](const std::vector<InputValue>&, const FunctorContext&) { return FormatResult(); });
    kovra::testing::registerFunctor(registry, "parent", recorder);
    const std::string rule = "parse: { expressions: ['$parent({value}) -> p'], targets: { '@.p': 'p' } }";
    auto ruled = [&](const std::string& key) {
        std::string text = rule;
        text.replace(text.find('@'), 1, key);
        return text;
    };
    schema(
        "paths: { top: { pattern: '[a-z]+', " + ruled("top") + ", paths: {"
        "  kind: { pattern: '(x|y)', switch: ["
        "    { value: 'x', paths: { plain: { pattern: '[a-z]+', paths: {"
        "        deep: { pattern: 'never', " + ruled("never") + " } } } } },"
        "  ], paths: { any: { pattern: '[a-z]+', paths: {"
        "    leaf: { pattern: '[a-z]+', " + ruled("leaf") + " } } } } } } } }");
    const std::string path = "/prod/show/x/mid/end";
    const auto fast = resolve(path);
    ASSERT_EQ(fast.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(fast.context, "top.p"), "/prod");
    EXPECT_EQ(textAt(fast.context, "leaf.p"), "/prod/show/x/mid");
    EXPECT_EQ(parents, (std::vector<std::string>{"/prod", "/prod/show/x/mid"}));
    parents.clear();
    EXPECT_EQ(describe(std::any(walkStep(path).context)), describe(std::any(fast.context)));
    EXPECT_EQ(parents, (std::vector<std::string>{"/prod", "/prod/show/x/mid"}));
}

// Components met again (remembered matches) and components too long to be
// remembered give the same values; a pattern changed in a built schema and
// stored again is matched as it now reads.
TEST_F(ResolverShortcuts, RememberedMatchesAndChangedPatterns) {
    schema(
        "paths: { name: { pattern: '([a-z]+)_(\\\\d+)',"
        "  targets: { 'n.word': { group: 1 }, 'n.number': { group: 2, type: 'int' } } } }");
    const std::string long_word(40, 'w');
    for (int round = 0; round < 3; ++round) {
        for (const std::string& word : {std::string("abc"), long_word}) {
            const auto result = resolve("/prod/" + word + "_12");
            ASSERT_EQ(result.status, ResolverStatus::SUCCESS) << word;
            EXPECT_EQ(textAt(result.context, "n.word"), word);
            EXPECT_EQ(intAt(result.context, "n.number"), 12);
        }
        EXPECT_EQ(resolve("/prod/abc-12").status, ResolverStatus::ERROR);
    }

    auto built = core::Registry::instance(registry_name).getSchema("s");
    ASSERT_TRUE(built);
    built->root_segments.front()->pattern = std::string("([a-z]+)-(\\d+)");
    core::Registry::instance(registry_name).cacheSchema("s", built);
    EXPECT_EQ(resolve("/prod/abc_12").status, ResolverStatus::ERROR);
    EXPECT_EQ(textAt(resolve("/prod/abc-12").context, "n.word"), "abc");
}

// A rule whose expressions change in a built schema stored again is evaluated
// as it now reads.
TEST_F(ResolverShortcuts, ChangedRulesAreParsedAgain) {
    schema("paths: { name: { pattern: '[a-z]+',"
           "  parse: { expressions: ['$uppercase({value}) -> code'], targets: { code: 'code' } } } }");
    EXPECT_EQ(textAt(resolve("/prod/abc").context, "code"), "ABC");
    auto built = core::Registry::instance(registry_name).getSchema("s");
    ASSERT_TRUE(built);
    auto& rule = built->root_segments.front()->parse.front();
    *std::any_cast<std::vector<std::string>>(&rule["expressions"]) = {"$title({value}) -> code"};
    core::Registry::instance(registry_name).cacheSchema("s", built);
    EXPECT_EQ(textAt(resolve("/prod/abc").context, "code"), "Abc");
}

// A segmenter remembered by name gives way when the tables change, and each
// registry answers with its own.
TEST(RegistryRememberedSegmenters, TableChangesAndRegistriesAreHonoured) {
    core::Registry first("remembered-first");
    core::Registry second("remembered-second");
    const auto a = first.getSegmenter("FilesystemSegmenter");
    ASSERT_TRUE(a);
    EXPECT_EQ(first.getSegmenter("FilesystemSegmenter"), a);
    EXPECT_NE(second.getSegmenter("FilesystemSegmenter"), a);

    const auto info = first.getSegmenterInfo("FilesystemSegmenter");
    ASSERT_TRUE(info);
    auto replacement = std::make_shared<segmenters::FilesystemSegmenter>();
    first.registerSegmenter(*info, [replacement] { return std::static_pointer_cast<ISegmenter>(replacement); });
    EXPECT_EQ(first.getSegmenter("FilesystemSegmenter"), a);  // the cached instance stays
    first.clearCache();
    EXPECT_EQ(first.getSegmenter("FilesystemSegmenter"), replacement);
    first.clear();
    EXPECT_FALSE(first.getSegmenter("FilesystemSegmenter"));
}

// Variables are looked up by name as the flattening of global variables,
// caller variables and context (each over the one before) would give them.
TEST(ExpressionEvaluatorVariableLookups, NamesResolveAsTheFlattenedTableWould) {
    kovra::testing::TestRegistry functors;
    struct Case {
        const char* what;
        AnyMap context;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a dotted key written after the nested map wins", {{"a", AnyMap{{"b", std::string("nested")}}}, {"a.b", std::string("top")}}, "a.b", "top"},
        {"a nested map under the empty key flattens without a prefix", {{"", AnyMap{{"x", std::string("1")}}}}, "x", "1"},
        {"a value that is no text leaves the name unfilled", {{"k", 2.5}}, "k", "{k}"},
        {"integers read in decimal", {{"n", AnyMap{{"m", 7}}}}, "n.m", "7"},
        {"deeper dotted keys", {{"a", AnyMap{{"b.c", std::string("mid")}, {"b", AnyMap{{"c", std::string("deep")}}}}}}, "a.b.c", "mid"},
        {"a filled value fills later names", {{"name", std::string("{z}")}, {"z", std::string("zed")}}, "name", "zed"},
    };
    for (const auto& c : cases) {
        auto text_graph = core::ExpressionParser(functors.registry, {}).parseExpressions({std::string("$echo({") + c.name + "}) -> out"});
        FunctorContext call;
        call.context = c.context;
        const auto result = core::ExpressionEvaluator(functors.registry).evaluateGraph(text_graph, call, {});
        ASSERT_TRUE(result.success) << c.what;
        EXPECT_EQ(*std::any_cast<std::string>(&result.outputs.at("out").value), c.expected) << c.what;
    }

    // A text with many braces fills from the whole table, with the same result.
    std::string text;
    AnyMap context;
    for (char c = 'a'; c <= 'j'; ++c) {
        text += std::string("{") + c + "}";
        context[std::string(1, c)] = std::string(1, static_cast<char>(c - 32));
    }
    auto many = core::ExpressionParser(functors.registry, {}).parseExpressions({"$echo(" + text + ") -> out"});
    FunctorContext call;
    call.context = context;
    const auto result = core::ExpressionEvaluator(functors.registry).evaluateGraph(many, call, {});
    ASSERT_TRUE(result.success);
    EXPECT_EQ(*std::any_cast<std::string>(&result.outputs.at("out").value), "ABCDEFGHIJ");
}

// Warm calls compile nothing: after a first round over the example paths, both
// directions again compile no pattern.
TEST(ResolverWarmCalls, CompileNoPattern) {
    ScopedEnv env("KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas");
    GenericResolver resolver({}, "", uniqueRegistryName("warm"));
    const std::vector<std::string> paths = {
        "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
        "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
        "/mnt/prod/demo/SQ020_SH0100",
        "/mnt/prod/demo/props",
        "/srv/elsewhere/file.txt",
    };
    std::size_t written = 0;
    auto round = [&] {
        for (const auto& path : paths) {
            const auto parsed = resolver.contextFromPath(path, std::nullopt, std::nullopt);
            if (!parsed.schema_endpoint) continue;
            const auto path_back = resolver.pathFromContext(
                parsed.context, std::vector<std::string>{*parsed.schema_endpoint}, std::nullopt);
            written += path_back.status == ResolverStatus::SUCCESS;
        }
    };
    // The example's patterns may be compiled already: snapshots of every
    // registry share compiled patterns by their text.
    round();
    const auto first = core::guardedRegexCompileCount();
    ASSERT_GT(written, 0u);
    for (int i = 0; i < 3; ++i) round();
    EXPECT_EQ(core::guardedRegexCompileCount(), first);
}
