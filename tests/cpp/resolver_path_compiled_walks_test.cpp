// The walks a write lays out once per schema: with an endpoint, the subtrees
// that cannot end on it are passed over; pre-population visits only the
// segments that declare format-update keys. With a debug or trace log every
// segment is still visited, so a write at Trace verbosity is the full walk
// that the quiet one must answer as.

#include <atomic>
#include <sstream>

#include "resolver_path_test_support.h"

#include "log_capture.h"
#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using WriteSkipsSubtreesThatCannotEndOnTheEndpoint = SchemaFilesTest;

std::atomic<int> counted_calls{0};

// Formats to its first input and counts its calls.
class CountedFunctor : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {};
    }
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext&) override {
        ++counted_calls;
        FormatResult result;
        if (inputs.empty()) return result;
        if (const auto* text = std::get_if<std::string>(&inputs.front()))
            result.output = *text;
        else if (const auto* number = std::get_if<int>(&inputs.front()))
            result.output = std::to_string(*number);
        result.success = !result.output.empty();
        return result;
    }
};

void registerCounted(const std::string& registry_name) {
    KovraFunctorInfo info;
    info.uid = "tests.CountedFunctor";
    info.name = "counted";
    info.module = "tests";
    core::Registry::instance(registry_name).registerFunctor(info, [] { return std::make_shared<CountedFunctor>(); });
}

// Two sibling subtrees of endpoints below the project, the anim one written
// through the counting functor, and a leaf beside the project that makes the
// longest partial path when nothing matches.
const char* const kTwoDepartments = R"(paths: {
  project: { pattern: '[a-z]+', target: 'project', format: '{project}', paths: {
    anim: { pattern: 'anim', format: 'anim', paths: {
      awork: { pattern: '\\d+', target: 'version', format: '$counted({version})', endpoint: 'anim_work' },
      apub: { pattern: 'pub', format: '$counted(pub)', endpoint: 'anim_publish', paths: {
        apubv: { pattern: '\\d+', format: '$counted({version})' } } } } },
    comp: { pattern: 'comp', format: 'comp', paths: {
      cwork: { pattern: '\\d+', target: 'version', format: '{version}', endpoint: 'comp_work' },
      cpub: { pattern: 'pub', format: 'pub', paths: {
        cpubv: { pattern: '\\d+', format: '{version}', endpoint: 'comp_publish' } } } } } } },
  notes: { pattern: 'notes_.*', format: 'notes_{project}_{version}_{note}' } })";

std::string described(const KovraPathResolve& result) {
    std::string text = describe(result) + " " + result.schema_endpoint_path.value_or("-");
    for (const auto& match : result.matches)
        text += " " + match.schema_endpoint.value_or("-") + ":" + match.schema_endpoint_path.value_or("-");
    return text;
}

}  // namespace

TEST_F(WriteSkipsSubtreesThatCannotEndOnTheEndpoint, AnswersAsTheFullWrite) {
    registerCounted(registry_name);
    schema("depts", kTwoDepartments);
    const AnyMap whole = ctx({{"project", "p"s}, {"version", 3}, {"note", "n"s}});
    const AnyMap no_version = ctx({{"project", "p"s}, {"note", "longer"s}});
    const struct {
        AnyMap context;
        std::vector<std::string> endpoints;
        std::string path;  // of the quiet write
    } cases[] = {
        {whole, {"comp_publish"}, "/r/p/comp/pub/3"},
        {whole, {"anim_work"}, "/r/p/anim/3"},
        {whole, {"depts.comp_work"}, "/r/p/comp/3"},
        {whole, {"comp_work", "anim_publish"}, "/r/p/anim/pub"},
        // No match: the leaf beside the project still makes the partial path.
        {whole, {"nothing"}, "/r/notes_p_3_n"},
        {no_version, {"comp_work"}, "/r"},
        {whole, {}, "/r/notes_p_3_n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(core::joinStrings(c.endpoints, ","));
        const KovraPathResolve quiet = write(c.context, c.endpoints);
        EXPECT_EQ(quiet.resolved_path.value_or("-"), c.path);
        KovraPathResolve full;
        {
            LogCapture capture;
            setVerbosity(Verbosity::Trace);
            full = write(c.context, c.endpoints);
        }
        EXPECT_EQ(described(quiet), described(full));
    }
}

TEST_F(WriteSkipsSubtreesThatCannotEndOnTheEndpoint, SiblingSubtreesAreNotFormatted) {
    registerCounted(registry_name);
    schema("depts", kTwoDepartments);
    // Without a note the leaf beside the project cannot be written.
    const AnyMap whole = ctx({{"project", "p"s}, {"version", 3}});
    auto r = resolver();
    counted_calls = 0;
    EXPECT_EQ(r.pathFromContext(whole, std::vector<std::string>{"comp_publish"}, std::nullopt).resolved_path,
              "/r/p/comp/pub/3");
    EXPECT_EQ(counted_calls, 0);
    // Without an endpoint the first subtree answers, through the functor.
    EXPECT_EQ(r.pathFromContext(whole, std::nullopt, std::nullopt).resolved_path, "/r/p/anim/pub/3");
    EXPECT_GT(counted_calls, 0);
}

namespace {

using PrepopulationVisitsWhatTheFullWalkVisits = SchemaFilesTest;

// Update segments at several depths, one below another: a segment that
// parses nothing back keeps the walk out of its subtree.
const char* const kNestedUpdates = R"(paths: {
  code: { pattern: '(SQ\\d+)_(SH\\d+)', format_update_keys: ['seq', 'shot'],
          targets: { seq: { group: 1 }, shot: { group: 2 }, code: { variable: 'value' } },
          format: '{seq}_{shot}', paths: {
    plain: { pattern: '[a-z]+', format: '{task}', paths: {
      take: { pattern: 'T(\\d+)', format_update_keys: ['take'], targets: { take: { group: 1 }, tag: { variable: 'value' } },
              format: 'T{take}' } } } } },
  other: { pattern: 'o(\\d+)', format_update_keys: ['num'], targets: { num: { group: 1 }, label: { variable: 'value' } },
           format: 'o{num}' } })";

std::string withContext(const KovraPathResolve& result) {
    std::ostringstream out;
    out << described(result) << ' ';
    describeMap(out, result.context);
    return out.str();
}

}  // namespace

TEST_F(PrepopulationVisitsWhatTheFullWalkVisits, ContextsAndPathsAgree) {
    schema("nested", kNestedUpdates);
    const AnyMap cases[] = {
        ctx({{"code", "SQ1_SH2"s}, {"task", "comp"s}, {"tag", "T7"s}, {"label", "o4"s}}),
        // All of code's keys present: nothing below code is parsed back.
        ctx({{"code", "SQ1_SH2"s}, {"seq", "SQ9"s}, {"shot", "SH9"s}, {"task", "comp"s}, {"tag", "T7"s}}),
        // No code: nothing below it either; the sibling still is.
        ctx({{"task", "comp"s}, {"tag", "T7"s}, {"label", "o4"s}}),
        ctx({{"code", "bad"s}, {"tag", "T7"s}}),
    };
    for (const auto& values : cases) {
        for (const Endpoints& endpoint : {Endpoints(), Endpoints(std::vector<std::string>{"nothing"})}) {
            const KovraPathResolve quiet = write(values, endpoint);
            KovraPathResolve full;
            {
                LogCapture capture;
                setVerbosity(Verbosity::Trace);
                full = write(values, endpoint);
            }
            EXPECT_EQ(withContext(quiet), withContext(full));
        }
    }
    // The first case reads take back below code and plain.
    EXPECT_EQ(textAt(write(cases[0]).context, "take"), "7");
    EXPECT_EQ(textAt(write(cases[1]).context, "take"), "<missing>");
}

namespace {

// A write compiles the rules of the schema's segments; formatting a segment
// on its own reads the rules as they stand.
class CompiledFormatRulesRenderAsTheRules : public ResolverImplTest {};

}  // namespace

TEST_F(CompiledFormatRulesRenderAsTheRules, TemplatesConditionsAndMissingValues) {
    const AnyMap values = ctx({{"a", "x"s}, {"n", 7}, {"b.c", "deep"s}, {"r", 1.5}, {"t", true}});
    const struct {
        std::vector<AnyMap> rules;
    } cases[] = {
        {{formatRule({"{a}"})}},
        {{formatRule({"v{n:03d}"})}},
        {{formatRule({"{n:xd}"}), formatRule({"fallback"})}},  // a width that is no number
        {{formatRule({"{b.c}_{a}"})}},
        {{formatRule({"{a.}"})}},
        {{formatRule({"{a..c}"}), formatRule({"{}{a:}z"})}},
        {{formatRule({"{missing}"}), formatRule({"pre{a}{a}post"})}},
        {{formatRule({"{r}_{t}"})}},
        {{formatRule({"{"}), formatRule({"{a}{"})}},
        {{whenRule({"{a}"}, {"a"}, false), whenRule({"n{n}"}, {"n", "b.c"})}},
        {{whenRule({"{a}"}, {"missing"}), formatRule({}), formatRule({"last"})}},
        {{formatRule({"{a}", "{n}"})}},
    };
    for (const auto& c : cases) {
        auto segment = Seg("s").ptr();
        segment->format = c.rules;
        auto schema = makeSchema({segment}, "/r");
        const FormatResult alone = impl.evaluateFormatExpressions(*segment, values, "/r", schema);
        const KovraPathResolve written =
            impl.writePathRecursive(schema->root_segments, "/r", values, schema, std::nullopt, 0, "", false);
        SCOPED_TRACE(alone.output);
        EXPECT_EQ(hasFlag(written.status, ResolverStatus::SUCCESS), alone.success);
        if (alone.success) {
            EXPECT_EQ(written.resolved_path, "/r/" + alone.output);
        }
    }
}

// A compiled key walks small maps in byte order and searches larger ones: it
// finds what a dotted key finds, among names that share first bytes, differ
// in case, begin above ASCII or sit in a map of more than a few keys.
TEST_F(CompiledFormatRulesRenderAsTheRules, KeysFindWhatDottedKeysFind) {
    AnyMap values = ctx({{"a", "1"s}, {"ab", "2"s}, {"abc", "3"s}, {"A", "4"s}, {"\xC3\xA9t\xC3\xA9", "5"s},
                         {"z.b", "6"s}, {"z.ba", "7"s}, {"z.\xFF", "8"s}});
    // Names of one length and first eight bytes, told apart past them.
    values["parameters"] = "9"s;
    values["parameterz"] = "10"s;
    values["n"] = AnyMap{{"extension", "11"s}, {"extensiom", "12"s}};
    AnyMap& wide = values["wide"].emplace<AnyMap>();
    for (const char* name : {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"}) wide[name] = std::string(name);
    const char* keys[] = {"a",   "ab",   "abc",  "abd",     "A",      "B",    "\xC3\xA9t\xC3\xA9", "\xC3",
                          "z.b", "z.ba", "z.bb", "z.\xFF", "z.\xFE", "z.a",  "wide.k0",           "wide.k9",
                          "wide.k5", "wide.kA", "wide.j", "0", "parameters", "parameterz", "parameterq",
                          "n.extension", "n.extensiom", "n.extensionx", "n.extensio"};
    for (const char* key : keys) {
        auto segment = Seg("s").ptr();
        segment->format = {formatRule({std::string("{") + key + "}"}), formatRule({"none"})};
        auto schema = makeSchema({segment}, "/r");
        const FormatResult alone = impl.evaluateFormatExpressions(*segment, values, "/r", schema);
        const KovraPathResolve written =
            impl.writePathRecursive(schema->root_segments, "/r", values, schema, std::nullopt, 0, "", false);
        SCOPED_TRACE(key);
        ASSERT_TRUE(alone.success);
        EXPECT_EQ(written.resolved_path, "/r/" + alone.output);
    }
}

// A segment whose one rule is one reference alone is written from the
// context's text itself while the log is quiet: every kind of value, and
// every way the component or its branches may go, answers as the rule
// rendered at Trace verbosity.
TEST_F(CompiledFormatRulesRenderAsTheRules, OneReferenceAloneWritesAsTheRenderedRule) {
    const std::any values[] = {"shot"s, 7, PlaceholderValue("P1"), 2.5, true, ""s, "a/b"s, ".."s,
                               "nul\0x"s, "vfx"s, std::vector<std::any>{"x"s}, AnyMap{{"k", "v"s}}, std::any()};
    // The rule alone, and the rule under a condition that fails.
    for (const bool conditioned : {false, true})
    for (const char* key : {"name", "option"}) {
        for (const std::any& value : values) {
            auto child = Seg("leaf").endpoint("leaf").ptr();
            child->format = {formatRule({"{leaf}"})};
            auto segment = Seg("s").endpoint("s").ptr();
            const std::string text = "{"s + key + "}";
            segment->format = {conditioned ? whenRule({text}, {"leaf"}, false) : formatRule({text})};
            segment->branches["vfx"] = {child};
            segment->branch_endpoints["edit"] = "cut";
            auto schema = makeSchema({segment}, "/r");
            AnyMap context = ctx({{"leaf", "l"s}});
            if (value.has_value()) context[key] = value;
            for (const auto& endpoints : {std::optional<std::vector<std::string>>(),
                                          std::optional<std::vector<std::string>>({"s"}),
                                          std::optional<std::vector<std::string>>({"leaf", "cut"})}) {
                auto write = [&] {
                    return describe(impl.writePathRecursive(schema->root_segments, "/r", context, schema, endpoints,
                                                            0, "", false));
                };
                const std::string quiet = write();
                std::string traced;
                {
                    LogCapture capture;
                    setVerbosity(Verbosity::Trace);
                    traced = write();
                }
                SCOPED_TRACE(std::string(key) + (conditioned ? " conditioned " : " ") + quiet);
                EXPECT_EQ(quiet, traced);
            }
        }
    }
}
