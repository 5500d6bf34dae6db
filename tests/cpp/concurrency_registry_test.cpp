// Registries, the expression engine and the document checker on several
// threads. A registry keeps unsynchronised caches, so every thread works on
// registries of its own; what the process shares (the table of named
// registries, the compiled expression patterns, the loggers) must hold.
#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <thread>

#include <kovra/kovra.h>

#include "schema_loader_test_support.h"

using namespace kovra;

namespace {

constexpr int kThreads = 4;

// Returns the named output as text, or "<missing>" when the parse has no such output and "<not
// text>" when the value is not a std::string; the pointer form of std::any_cast gives null on a
// mismatch instead of throwing, so a bad result shows in the assertion message.
std::string text(const ParseResult& result, const std::string& name) {
    const auto found = result.outputs.find(name);
    if (found == result.outputs.end()) return "<missing>";
    const auto* value = std::any_cast<std::string>(&found->second.value);
    return value ? *value : "<not text>";
}

}  // namespace

TEST(ConcurrencyRegistries, OwnRegistriesRunExpressionsAndSegmenters) {
    std::vector<std::string> labels(kThreads), joined(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread constructs its own Registry, so its caches are only ever reached from
            // that thread; what the threads still share is process-wide state such as compiled
            // patterns.
            core::Registry registry("concurrency-own-" + std::to_string(i));
            core::ExpressionParser parser(registry, {{"up", "uppercase"}});
            core::ExpressionEvaluator evaluator(registry);
            FunctorContext call;
            call.context["value"] = std::string("heroRobot_main");
            for (int round = 0; round < 5; ++round) {
                // The first expression splits the camel-case value into family and the rest, and
                // the second title-cases family and upper-cases it through the alias "up" passed
                // to the parser, so "heroRobot_main" must end as "HERO" on every thread.
                const auto graph = parser.parseExpressions(
                    {"$camelcase({value}) -> family, rest:+", "$up($title({family})) -> label"});
                labels[i] = text(evaluator.evaluateGraph(graph, call, KovraConfig{}), "label");
                const auto segmenter = registry.getSegmenter("FilesystemSegmenter");
                const auto uri = registry.getSegmenter("kovra.impl.segmenters.uri.URISegmenter");
                // The joined text is not pinned down: every thread must produce the same string as
                // thread 0, and it must contain "/mnt".
                joined[i] = segmenter->joinSegments("/mnt", segmenter->splitPath("/mnt", "/mnt/a/b")) + " " +
                            uri->joinSegments("proj://", uri->splitPath("proj://", "proj://h/x?k=v"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(labels[i], "HERO") << i;
        EXPECT_EQ(joined[i], joined[0]) << i;
    }
    EXPECT_NE(joined[0].find("/mnt"), std::string::npos) << joined[0];
}

// Named registries are made and found under the table's lock while other
// threads work inside registries already handed out (each by one thread).
TEST(ConcurrencyRegistries, NamedRegistriesMadeWhileOthersAreInUse) {
    std::vector<std::thread> threads;
    // A vector of char rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring entries touch the same memory.
    std::vector<char> found(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto& mine = core::Registry::instance("concurrency-named-" + std::to_string(i));
            for (int round = 0; round < 20; ++round) {
                // The common name is looked up by every thread each round, while each thread also
                // adds a new name per round, so finds and inserts hit the table of named
                // registries together.
                core::Registry::instance("concurrency-named-common");
                core::Registry::instance("concurrency-named-" + std::to_string(i) + "-" + std::to_string(round));
                KovraSchemaInfo info;
                info.uid = "schema-" + std::to_string(round);
                // Only this thread uses its own registry, so these calls take no lock of the
                // caller's.
                mine.registerSchema(info);
                mine.getFunctor("lower");
            }
            // Round 19 is the last, so finding "schema-19" shows the loop's registrations stayed.
            found[i] = mine.getSchemaInfo("schema-19").has_value() && mine.getFunctor("lower") != nullptr;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(found[i]) << i;
}

TEST(ConcurrencyRegistries, SharedRegistryUnderTheCallersLock) {
    // Every use of this shared registry, including building the parser and evaluator, happens
    // inside the per-round lock.
    auto& shared = core::Registry::instance("concurrency-locked");
    std::mutex lock;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                std::lock_guard<std::mutex> turn(lock);
                core::ExpressionParser parser(shared, {});
                FunctorContext call;
                call.context["name"] = std::string("Shot_") + std::to_string(i);
                results[i] = text(core::ExpressionEvaluator(shared).evaluateGraph(
                                      parser.parseExpressions({"$lowercase({name}) -> low"}), call, {}),
                                  "low");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Thread i alone writes results[i], and its last round must give its own name lowercased, for
    // example "Shot_2" becoming "shot_2".
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], "shot_" + std::to_string(i));
}

// validate() only reads: one loaded checker serves several threads.
TEST(ConcurrencyDocumentChecker, OneCheckerValidatesOnSeveralThreads) {
    loader_test::TempDir dir;
    core::SchemaValidator checker;
    ASSERT_TRUE(checker.loadSchema(
        dir.write("schema.json", R"({"required": ["uid", "paths"], "properties": {"paths": {"type": "object"}}})")));
    Json::Value good(Json::objectValue);
    good["uid"] = "a";
    good["paths"] = Json::Value(Json::objectValue);
    Json::Value bad = good;
    // The bad document differs from the good one only in paths being an array, so it breaks only
    // the type rule and the error text is fixed.
    bad["paths"] = Json::Value(Json::arrayValue);
    std::vector<std::string> errors(kThreads);
    std::vector<char> passed(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                std::string error;
                passed[i] = checker.validate(good, error);
                // The error string is overwritten each round; only what the last round left is
                // checked.
                checker.validate(bad, errors[i]);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(passed[i]);
        EXPECT_EQ(errors[i], "Field 'paths' should be of type object");
    }
}
