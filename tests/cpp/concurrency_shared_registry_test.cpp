// Resolvers made with the default arguments share the registry "default".
// Several of them, one per thread, used to race on the registry's tables and
// on the instances it hands out (the glob functor's listing cache among
// them): heap-use-after-free and data races. Every thread must now see what
// one thread alone sees, while others register functors and schemas and
// while functors call back into kovra, under a lock of the caller's that
// stands for Python's interpreter lock.
#include "result_description.h"
#include "resolver_test_support.h"
#include "watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <kovra/functors/glob_functor.h>
#include <kovra/resolvers/generic_resolver.h>

using namespace kovra;
using namespace resolver_test;

namespace {

constexpr int kThreads = 8;
constexpr char kEchoUid[] = "tests.threads.Echo";

// Stands for Python's interpreter lock: a functor or factory written in
// Python takes it for its whole call, and so does a Python thread calling
// the registry; it is re-entrant on its own thread.
std::recursive_mutex& interpreterLock() {
    static std::recursive_mutex lock;
    return lock;
}

void runThreads(int count, const std::function<void(int)>& body) {
    Watchdog watchdog;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (auto& thread : threads) thread.join();
}

// A functor as one written in Python behaves: it takes the interpreter lock
// for its call, reads the registry under it, and resolves another path on a
// resolver of the same registry with the lock released (as the binding does).
class CallingBackFunctor : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext&) override {
        std::unique_lock<std::recursive_mutex> held(interpreterLock());
        auto& registry = core::Registry::instance("default");
        ParseResult result;
        if (inputs.empty() || outputs.empty() || !registry.getFunctorInfo("echo") || !registry.getFunctor("lower"))
            return result;
        const std::string input = std::get<std::string>(inputs.front());
        held.unlock();
        thread_local resolvers::GenericResolver nested;
        const auto project = nested.contextFromPath("/mnt/prod/demo", std::nullopt, std::nullopt);
        held.lock();
        result.success = true;
        result.outputs[outputs.front().name] = ResolvedValue{input + "@" + textAt(project.context, "project.code"), false};
        return result;
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override { return {}; }
};

// Its factory, as a Python callable would be: under the interpreter lock,
// asking the registry about itself.
std::shared_ptr<IFunctor> makeCallingBackFunctor() {
    std::lock_guard<std::recursive_mutex> held(interpreterLock());
    if (!core::Registry::instance("default").getFunctorInfo(kEchoUid)) return nullptr;
    return std::make_shared<CallingBackFunctor>();
}

KovraFunctorInfo echoInfo() {
    KovraFunctorInfo info;
    info.uid = kEchoUid;
    info.name = "Echo";
    info.module = "tests.threads";
    info.language = Language::Python;
    info.aliases = {"echo"};
    return info;
}

class ConcurrencySharedRegistry : public ::testing::Test {
protected:
    ConcurrencySharedRegistry() {
        const std::string tree = dir.str() + "/tree";
        for (const char* file : {"alpha/comp/plate_v001.exr", "alpha/comp/plate_v002.exr", "alpha/comp/bg_v004.exr",
                                 "alpha/lgt/key_v003.exr", "beta/cmp/fx_v010.exr"})
            dir.write("tree/" + std::string(file), "");
        dir.write("schemas/threads.kovra", R"({
  uid: "threads",
  root_path: ")" + tree + R"(",
  segmenter: "FilesystemSegmenter",
  functors: [{ uid: "tests.threads.Echo", name: "Echo", module: "tests.threads", aliases: ["echo"] }],
  config: {
    functor_variables: {
      "kovra.impl.functors.lexicon.LexiconFunctor": {
        lexicon: { dept: { compositing: ["comp", "cmp"], lighting: ["lgt"] } },
      },
    },
  },
  paths: {
    show: {
      pattern: "[a-z]+",
      endpoint: "show",
      target: "show.name",
      parse: { expressions: ["$echo({value}) -> echoed"], targets: { "show.echo": "echoed" } },
      paths: {
        dept: {
          pattern: "[a-z]+",
          endpoint: "dept",
          target: "dept.code",
          parse: { expressions: ["$lexicon({value}) -> dept"], targets: { "dept.name": "dept" } },
          paths: {
            file: {
              pattern: "([a-z]+)_v(\\d{3})\\.exr",
              endpoint: "file",
              format: "{file.name}_v{file.version:03d}.exr",
              targets: { "file.name": { group: 1 }, "file.version": { group: 2, type: "int" } },
              parse: { expressions: ["$glob(*.exr) -> first"], targets: { "file.first": "first" } },
            },
          },
        },
      },
    },
  },
})");
        paths = {"/mnt/prod/demo",
                 "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
                 "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
                 "/mnt/prod/demo/_legacy/SQ020_SH0100",
                 "/mnt/prod/demo/props",
                 tree + "/alpha",
                 tree + "/alpha/comp/plate_v002.exr",
                 tree + "/alpha/lgt/key_v003.exr",
                 tree + "/beta/cmp/fx_v010.exr",
                 tree + "/beta/xyz/a_v001.exr"};

        auto& registry = core::Registry::instance("default");
        registry.registerFunctor(echoInfo(), &makeCallingBackFunctor);
        registry.clearCache();
        resolvers::GenericResolver alone;
        expected = resolveAll(alone);
        // Every thread starts from a cold registry: schemas, instances and
        // listings are made while the others use them.
        registry.clearCache();
    }

    // Both directions: each path to its context, and that context back to a
    // path at the endpoint it ended on.
    std::vector<std::string> resolveAll(resolvers::GenericResolver& resolver) const {
        std::vector<std::string> described;
        for (const auto& path : paths) {
            const auto parsed = resolver.contextFromPath(path, std::nullopt, std::nullopt);
            described.push_back(describe(parsed));
            std::optional<std::vector<std::string>> endpoint;
            if (parsed.schema_endpoint) endpoint = std::vector<std::string>{*parsed.schema_endpoint};
            described.push_back(describe(resolver.pathFromContext(parsed.context, endpoint, std::nullopt)));
        }
        return described;
    }

    TempDir dir;
    ScopedEnv env{"KOVRA_SCHEMA_PATH",
                  std::string(KOVRA_SOURCE_DIR) + "/examples/schemas;" + dir.str() + "/schemas"};
    std::vector<std::string> paths;
    std::vector<std::string> expected;
};

}  // namespace

TEST_F(ConcurrencySharedRegistry, SerialResultsAreTheOnesThreadsMustSee) {
    ASSERT_EQ(expected.size(), 2 * paths.size());
    EXPECT_EQ(expected[0].rfind("1 production project ", 0), 0u) << expected[0];
    EXPECT_NE(expected[10].find("show:{echo:\"alpha@DEMO\",name:\"alpha\",}"), std::string::npos) << expected[10];
    EXPECT_NE(expected[12].find("dept:{code:\"comp\",name:\"compositing\",},file:{first:\"bg_v004.exr\""),
              std::string::npos)
        << expected[12];
    EXPECT_EQ(expected[13].rfind("1 " + dir.str() + "/tree/alpha/comp/plate_v002.exr threads file", 0), 0u)
        << expected[13];
}

TEST_F(ConcurrencySharedRegistry, DefaultResolversOnePerThread) {
    std::vector<std::vector<std::string>> seen(kThreads);
    runThreads(kThreads, [&](int i) {
        resolvers::GenericResolver resolver;
        for (int round = 0; round < 3; ++round) seen[i] = resolveAll(resolver);
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], expected) << i;
}

// Fresh resolvers preload at once: each registers the same declared functors
// and schema metadata in the shared registry while the others read it.
TEST_F(ConcurrencySharedRegistry, ResolversPreloadingAtOnce) {
    std::vector<std::vector<std::string>> seen(kThreads);
    runThreads(kThreads, [&](int i) {
        for (int round = 0; round < 3; ++round) {
            resolvers::GenericResolver resolver;
            seen[i] = resolveAll(resolver);
        }
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], expected) << i;
}

// One thread acts as Python code does: under the interpreter lock it
// registers functors (with factories that take that lock), makes their
// instances, re-declares the calling-back functor, registers schemas and
// drops the caches, while the others resolve.
TEST_F(ConcurrencySharedRegistry, RegisteringWhileOthersResolve) {
    std::vector<std::vector<std::string>> seen(kThreads - 1);
    std::atomic<int> resolving{kThreads - 1};
    runThreads(kThreads, [&](int i) {
        if (i > 0) {
            resolvers::GenericResolver resolver;
            for (int round = 0; round < 3; ++round) seen[i - 1] = resolveAll(resolver);
            --resolving;
            return;
        }
        auto& registry = core::Registry::instance("default");
        for (int round = 0; resolving > 0 || round < 20; ++round) {
            std::lock_guard<std::recursive_mutex> held(interpreterLock());
            KovraFunctorInfo info;
            info.uid = "tests.threads.Extra" + std::to_string(round % 8);
            info.name = "Extra";
            info.module = "tests.threads";
            registry.registerFunctor(info, [] {
                std::lock_guard<std::recursive_mutex> again(interpreterLock());
                return std::make_shared<functors::GlobFunctor>();
            });
            EXPECT_TRUE(registry.getFunctor(info.uid));
            KovraFunctorInfo declared = echoInfo();
            registry.registerFunctor(declared, FunctorFactory());
            KovraSchemaInfo schema;
            schema.uid = "threads-extra-" + std::to_string(round % 8);
            registry.registerSchema(schema);
            if (round % 5 == 4) registry.clearCache();
            EXPECT_FALSE(registry.getAllFunctorUids().empty());
        }
    });
    for (int i = 0; i < kThreads - 1; ++i) EXPECT_EQ(seen[i], expected) << i;
}

// The registry's one glob functor serves every thread; listings made on
// different threads for one directory agree.
TEST_F(ConcurrencySharedRegistry, OneGlobFunctorListsForSeveralThreads) {
    const auto glob = core::Registry::instance("default").getFunctor("glob");
    ASSERT_TRUE(glob);
    const std::vector<std::string> folders = {dir.str() + "/tree/alpha/comp", dir.str() + "/tree/alpha/lgt",
                                              dir.str() + "/tree/beta/cmp", dir.str() + "/tree/none"};
    std::vector<std::string> seen(kThreads);
    runThreads(kThreads, [&](int i) {
        std::string described;
        for (int round = 0; round < 20; ++round) {
            described.clear();
            for (const auto& folder : folders) {
                FunctorContext context;
                context.parent = folder;
                const auto parsed = glob->parse({std::string("*_v00?.exr")}, {FunctorOutput{"first", {}}}, context);
                const auto formatted = glob->format({std::string("*.exr"), std::string("k*"), std::string("none")},
                                                    context);
                described += (parsed.success ? std::any_cast<std::string>(parsed.outputs.at("first").value)
                                             : parsed.message) +
                             " " + formatted.output + " " + std::to_string(formatted.matches.size()) + ";";
            }
        }
        seen[i] = described;
    });
    EXPECT_EQ(seen[0], "bg_v004.exr bg_v004.exr 3;key_v003.exr key_v003.exr 1;"
                       "No matches found for pattern: *_v00?.exr fx_v010.exr 1;"
                       "No matches found for pattern: *_v00?.exr none 0;");
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]) << i;
}

// Threads remember what they found without taking the registry's lock; every
// change to a table must still show in the next look-up on any thread.
TEST(ConcurrencySharedRegistryLookups, EveryChangeShowsInTheNextLookUp) {
    core::Registry registry("concurrency-remembered");
    auto schemaFor = [&](const std::string& uid) { return registry.getSchema(uid); };
    const auto first = std::make_shared<KovraSchema>();
    const auto second = std::make_shared<KovraSchema>();
    EXPECT_EQ(schemaFor("s"), nullptr);
    registry.cacheSchema("s", first);
    EXPECT_EQ(schemaFor("s"), first);
    registry.cacheSchema("s", second);
    EXPECT_EQ(schemaFor("s"), second);
    EXPECT_EQ(registry.cacheSchemaIfAbsent("s", first), second);
    registry.clearCache();
    EXPECT_EQ(schemaFor("s"), nullptr);
    EXPECT_EQ(registry.cacheSchemaIfAbsent("s", first), first);

    const auto lower = registry.getFunctor("lower");
    ASSERT_TRUE(lower);
    // A functor whose uid sorts first and that answers to the same name now
    // wins the look-up by name; the look-up by uid keeps its instance.
    KovraFunctorInfo shadow;
    shadow.uid = "a.Shadow";
    shadow.name = "Shadow";
    shadow.aliases = {"lower"};
    const auto made = std::make_shared<functors::GlobFunctor>();
    registry.registerFunctor(shadow, [made] { return made; });
    EXPECT_EQ(registry.getFunctor("lower"), made);
    EXPECT_EQ(registry.getFunctor("kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"), lower);
    registry.clearCache();
    EXPECT_NE(registry.getFunctor("kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"), lower);

    // The same name on another thread sees the same answers.
    std::shared_ptr<IFunctor> elsewhere;
    std::thread([&] { elsewhere = registry.getFunctor("lower"); }).join();
    EXPECT_EQ(elsewhere, made);
    registry.clear();
    EXPECT_EQ(registry.getFunctor("lower"), nullptr);
    EXPECT_EQ(registry.getSegmenter("FilesystemSegmenter"), nullptr);
}
