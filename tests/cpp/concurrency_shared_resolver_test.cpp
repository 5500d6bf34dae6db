// One resolver shared by a pool of threads, as a program keeps one at module
// level. Its first calls used to race on the lazy preload, the graph cache,
// the rule-graph and pattern shortcuts, the patterns' recent matches and the
// per-call deprecated flag: heap-buffer-overflows, use-after-free, double
// frees. Every thread must now see what one thread alone sees, in both
// directions, with the template operations, and with a functor that calls
// back into the same resolver from inside a call.
#include "result_description.h"
#include "resolver_test_support.h"
#include "watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;
using resolvers::GenericResolver;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;

// One call on a resolver, described as a comparable text.
using Operation = std::function<std::string(GenericResolver&)>;

std::string endpointsText(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + ",";
    return text;
}

std::string mapText(const AnyMap& map) {
    std::ostringstream out;
    describeMap(out, map);
    return out.str();
}

// A functor that, from inside a rule, calls the resolver it serves: reading
// appends the project code that resolver reads from a shot path, writing
// gives its input back when that resolver writes the project's path.
class CallingBack : public IFunctor {
public:
    explicit CallingBack(GenericResolver& resolver) : resolver_(resolver) {}

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext&) override {
        ParseResult result;
        if (inputs.empty() || outputs.empty()) return result;
        const auto shot =
            resolver_.contextFromPath("/mnt/prod/demo/shots/sq010/sh0040", std::nullopt, std::nullopt);
        result.success = true;
        result.outputs[outputs.front().name] =
            ResolvedValue{std::get<std::string>(inputs.front()) + "@" + textAt(shot.context, "project.code"), false};
        return result;
    }

    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext&) override {
        FormatResult result;
        const auto project = resolver_.pathFromContext(AnyMap{{"project", AnyMap{{"name", std::string("demo")}}}},
                                                       std::vector<std::string>{"project"}, std::nullopt);
        if (inputs.empty() || project.resolved_path != "/mnt/prod/demo") return result;
        result.success = true;
        result.output = std::get<std::string>(inputs.front());
        return result;
    }

private:
    GenericResolver& resolver_;
};

// A resolver on a registry of its own, cold, whose "again" functor calls
// back into that resolver.
std::unique_ptr<GenericResolver> freshResolver(const KovraParseOptions& options) {
    const std::string name = uniqueRegistryName("shared-resolver");
    auto resolver = std::make_unique<GenericResolver>(options, "", name);
    KovraFunctorInfo info;
    info.uid = "tests.reentry.Again";
    info.name = "Again";
    info.module = "tests.reentry";
    info.aliases = {"again"};
    GenericResolver* target = resolver.get();
    core::Registry::instance(name).registerFunctor(info, [target] { return std::make_shared<CallingBack>(*target); });
    return resolver;
}

class ConcurrencySharedResolver : public ::testing::Test {
protected:
    ConcurrencySharedResolver() {
        dir.write("schemas/reentry.kovra", R"schema({
  uid: "reentry",
  root_path: "/srv/reentry",
  segmenter: "FilesystemSegmenter",
  templates: { tag: { format: [{ expression: "$again({show.name})" }] } },
  paths: {
    show: {
      pattern: "[a-z]+",
      endpoint: "show",
      parse: { expressions: ["$again({value}) -> tagged"], targets: { "show.name": "value", "show.tag": "tagged" } },
      format: [{ expression: "$again({show.name})", when: { key: "show.name", exists: true } }],
      paths: { shot: { pattern: "sh\\d{4}", endpoint: "shot", target: "shot.name" } },
    },
  },
})schema");
        // Reading, and writing back the contexts one resolver reads.
        for (const auto& path : kProductionPaths) production.push_back(read(path));
        for (const auto& path : kReentryPaths) reentry.push_back(read(path));
        auto serial = freshResolver({});
        for (const auto& path : kProductionPaths) {
            const auto parsed = serial->contextFromPath(path, std::nullopt, std::nullopt);
            if (parsed.schema_endpoint) production.push_back(write(parsed.context, {*parsed.schema_endpoint}));
        }
        for (const auto& path : kReentryPaths) {
            const auto parsed = serial->contextFromPath(path, std::nullopt, std::nullopt);
            if (parsed.schema_endpoint) reentry.push_back(write(parsed.context, {*parsed.schema_endpoint}));
        }
        reentry.push_back([](GenericResolver& r) {
            return r.formatTemplateValue(AnyMap{{"show", AnyMap{{"name", std::string("gamma")}}}}, "tag",
                                         std::nullopt);
        });
        templates = {
            [](GenericResolver& r) { return endpointsText(r.availableTemplates(std::nullopt)); },
            [](GenericResolver& r) {
                return mapText(r.parseTemplateValue("comp", "task", std::nullopt, std::nullopt));
            },
            [](GenericResolver& r) { return r.schemaFromPath(kProductionPaths[2]).value_or("-"); },
            // Both ways of a shot written where the legacy folder has one too.
            write(AnyMap{{"project", AnyMap{{"name", std::string("demo")}}},
                         {"shot", AnyMap{{"sequence", std::string("sq010")}, {"name", std::string("sh0040")}}}},
                  {"shot", "legacy_shot"}),
        };
    }

    static Operation read(const std::string& path) {
        return [path](GenericResolver& r) { return describe(r.contextFromPath(path, std::nullopt, std::nullopt)); };
    }
    static Operation write(const AnyMap& context, const std::vector<std::string>& endpoint) {
        return [context, endpoint](GenericResolver& r) {
            return describe(r.pathFromContext(context, endpoint, std::nullopt));
        };
    }

    // The answers of one resolver on one thread.
    static std::vector<std::string> serialAnswers(const std::vector<Operation>& operations,
                                                  const KovraParseOptions& options) {
        auto resolver = freshResolver(options);
        std::vector<std::string> answers;
        for (const auto& operation : operations) answers.push_back(operation(*resolver));
        return answers;
    }

    // Runs the operations on kThreads threads sharing one fresh resolver,
    // released together, each from its own offset, kRounds times over;
    // checks every answer against one thread's.
    static void expectSharedAnswers(const std::vector<Operation>& operations, const KovraParseOptions& options = {}) {
        const std::vector<std::string> expected = serialAnswers(operations, options);
        auto shared = freshResolver(options);
        std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(operations.size()));
        {
            Watchdog watchdog;
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (--waiting; waiting > 0;) std::this_thread::yield();
                    const std::size_t first = static_cast<std::size_t>(t) * operations.size() / kThreads;
                    for (int round = 0; round < kRounds; ++round)
                        for (std::size_t n = 0; n < operations.size(); ++n) {
                            const std::size_t index = (first + n) % operations.size();
                            seen[t][index] = operations[index](*shared);
                        }
                });
            for (auto& thread : threads) thread.join();
        }
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
    }

    static std::vector<Operation> joined(std::initializer_list<const std::vector<Operation>*> parts) {
        std::vector<Operation> all;
        for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
        return all;
    }

    static inline const std::vector<std::string> kProductionPaths = {
        "/mnt/prod/demo",
        "/mnt/prod/demo/shots/sq010/sh0040",
        "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
        "/mnt/prod/demo/shots/sq020/sh0100/lighting/demo_sq020_sh0100_key_v012.exr",
        "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
        "/mnt/prod/demo/assets/prop/robot2/rig/robot2_rig_v001.ma",
        "/mnt/prod/demo/SQ020_SH0100",
        "/mnt/prod/demo/shots/sq010/sh0040/comp/notes.txt",
        "/mnt/prod/demo/props",
        "/srv/elsewhere/file.txt",
    };
    static inline const std::vector<std::string> kReentryPaths = {
        "/srv/reentry/alpha",
        "/srv/reentry/beta/sh0010",
        "/srv/reentry/gamma/take1",
    };

    TempDir dir;
    ScopedEnv env{"KOVRA_SCHEMA_PATH", std::string(KOVRA_SOURCE_DIR) + "/examples/schemas;" + dir.str() + "/schemas"};
    std::vector<Operation> production, reentry, templates;
};

}  // namespace

TEST_F(ConcurrencySharedResolver, OneThreadsAnswersAreTheOnesToMatch) {
    const auto answers = serialAnswers(joined({&production, &reentry, &templates}), {});
    ASSERT_EQ(answers.size(), production.size() + reentry.size() + templates.size());
    EXPECT_EQ(answers[2].rfind("1 production project.kind.sequence.shot.task.file shot_file ", 0), 0u) << answers[2];
    EXPECT_EQ(answers[7].rfind("4 production project.kind project ", 0), 0u) << answers[7];
    EXPECT_EQ(answers[9].rfind("16 ", 0), 0u) << answers[9];  // under no schema's root
    EXPECT_EQ(answers[kProductionPaths.size()].rfind("1 /mnt/prod/demo production project ", 0), 0u);
    // The functor's calls back into the resolver gave their answers, both ways.
    const std::size_t back = production.size();
    EXPECT_NE(answers[back].find("show:{name:\"alpha\",tag:\"alpha@DEMO\",}"), std::string::npos) << answers[back];
    EXPECT_EQ(answers[back + 3].rfind("1 /srv/reentry/alpha reentry show ", 0), 0u) << answers[back + 3];
    EXPECT_EQ(answers[back + 4].rfind("1 /srv/reentry/beta/sh0010 reentry shot ", 0), 0u) << answers[back + 4];
    EXPECT_EQ(answers[back + 5], "gamma");
    const std::size_t other = back + reentry.size();
    EXPECT_EQ(answers[other], "tag,task,");
    EXPECT_NE(answers[other + 1].find("label:\"Comp\""), std::string::npos) << answers[other + 1];
    EXPECT_EQ(answers[other + 2], "production");
}

TEST_F(ConcurrencySharedResolver, Reads) {
    std::vector<Operation> reads(production.begin(), production.begin() + kProductionPaths.size());
    expectSharedAnswers(reads);
}

TEST_F(ConcurrencySharedResolver, Writes) {
    std::vector<Operation> writes(production.begin() + kProductionPaths.size(), production.end());
    ASSERT_GE(writes.size(), 6u);
    expectSharedAnswers(writes);
}

// Both directions and the template operations at once; with deprecated
// segments included, a write makes a second pass that changes per-call state.
TEST_F(ConcurrencySharedResolver, MixedOperations) {
    const auto all = joined({&production, &templates});
    expectSharedAnswers(all);
    KovraParseOptions deprecated;
    deprecated.include_deprecated = true;
    expectSharedAnswers(all, deprecated);
}

// The functor calls into the resolver that is calling it, on the same
// thread, while the other threads wait for that resolver.
TEST_F(ConcurrencySharedResolver, FunctorCallingBackIntoTheSameResolver) {
    expectSharedAnswers(joined({&reentry, &production}));
}
