// Edits of a schema's metadata (its root, path pattern, uid, segmenter)
// while other threads call resolvers. A call ranks its candidates by the
// metadata of one state of each schema and reads each by a snapshot of that
// same state; an edit that has returned is read by every call made after it.
#include "resolver_test_support.h"
#include "watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kovra/resolvers/generic_resolver.h>

#include "../../core/record_readers.h"

using namespace kovra;
using namespace resolver_test;

namespace {

const char* const kTree = R"(paths: {
  a: { pattern: 'a_([a-z])', targets: { a: { group: 1 } }, format: 'a_{a}', paths: {
    b: { pattern: 'b_([a-z])', targets: { b: { group: 1 } }, format: 'b_{b}', endpoint: 'leaf' } } } })";

std::string schemaText(const std::string& uid, const std::string& root, const std::string& extra = "") {
    return "{ uid: '" + uid + "', root_path: '" + root + "', segmenter: 'FilesystemSegmenter', " + extra + kTree +
           " }";
}

const AnyMap kCoded{{"a", std::string("q")}, {"b", std::string("z")}};

std::string read(resolvers::GenericResolver& r, const std::string& path) {
    const auto result = r.contextFromPath(path, std::nullopt, std::nullopt);
    return std::to_string(static_cast<int>(result.status)) + " " + result.schema_uid.value_or("-");
}

std::string written(resolvers::GenericResolver& r) {
    const auto result = r.pathFromContext(kCoded, std::vector<std::string>{"leaf"}, std::nullopt);
    return std::to_string(static_cast<int>(result.status)) + " " + result.resolved_path.value_or("-");
}

// A read and a write under each root, and the schema of each root.
std::vector<std::string> answers(resolvers::GenericResolver& r) {
    return {read(r, "/r/a_q/b_z"), read(r, "/q/a_q/b_z"), written(r), r.schemaFromPath("/r/a_q").value_or("-"),
            r.schemaFromPath("/q/a_q").value_or("-")};
}

// Runs `call` on another thread from inside an edit, just before the edit
// counts itself: a call there may wait for the edit's lock, so it is waited
// for a little only, and joined once the edit returned.
struct Window {
    std::function<void()> call;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};
Window* window = nullptr;

void openWindow() {
    Window* const w = window;
    if (!w) return;
    window = nullptr;
    w->thread = std::thread([w] {
        w->call();
        std::lock_guard<std::mutex> lock(w->mutex);
        w->done = true;
        w->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(w->mutex);
    w->changed.wait_for(lock, std::chrono::milliseconds(200), [w] { return w->done; });
}

}  // namespace

// An edit counted itself before it was in place, so that a call between the
// two made a view stamped as current from the metadata before the edit:
// every later call missed the new root, and a read under the old one started
// over until it passed the schema over, until some other edit anywhere.
TEST(ConcurrencyMetadataEditsMendedFaults, AnEditMetHalfwayIsReadByTheCallsAfterIt) {
    TempDir dir;
    dir.write("moved.kovra", schemaText("moved", "/r"));
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());

    struct Case {
        const char* what;
        std::function<void(core::Registry&, KovraSchema&)> move;  // the root to /q
    };
    const std::vector<Case> cases = {
        {"stored again",
         [](core::Registry& registry, KovraSchema& schema) {
             {
                 std::lock_guard<std::mutex> lock(core::treeEditMutex());
                 schema.info.root_path = "/q";
             }
             registry.cacheSchema("moved", registry.getSchema("moved"));
         }},
        {"metadata edited",
         [](core::Registry&, KovraSchema& schema) {
             std::lock_guard<std::mutex> lock(core::treeEditMutex());
             schema.info.root_path = "/q";
             core::recordEdited(schema.info);
         }},
        {"schema edited",
         [](core::Registry&, KovraSchema& schema) {
             std::lock_guard<std::mutex> lock(core::treeEditMutex());
             schema.info.root_path = "/q";
             core::recordEdited(schema);
         }},
    };
    std::vector<std::string> before, after;
    {
        resolvers::GenericResolver r({}, "", uniqueRegistryName("before"));
        before = answers(r);
    }
    {
        dir.write("moved.kovra", schemaText("moved", "/q"));
        resolvers::GenericResolver r({}, "", uniqueRegistryName("after"));
        after = answers(r);
        dir.write("moved.kovra", schemaText("moved", "/r"));
    }
    ASSERT_NE(before, after);
    ASSERT_EQ(after[1], "1 moved");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = uniqueRegistryName("halfway");
        core::Registry& registry = core::Registry::instance(name);
        resolvers::GenericResolver shared({}, "", name);
        ASSERT_EQ(answers(shared), before);
        std::vector<std::string> met;
        {
            Watchdog watchdog;
            Window w;
            w.call = [&] { met = answers(shared); };
            window = &w;
            core::setMetadataEditHook(openWindow);
            c.move(registry, *registry.getSchema("moved"));
            core::setMetadataEditHook(nullptr);
            ASSERT_TRUE(w.thread.joinable()) << "the edit counted nothing";
            w.thread.join();
        }
        // The call in the window answers each question as one state or the other.
        ASSERT_EQ(met.size(), before.size());
        for (std::size_t n = 0; n < met.size(); ++n)
            EXPECT_TRUE(met[n] == before[n] || met[n] == after[n]) << n << ": " << met[n];
        // Every call after the edit reads it, on the resolver the window
        // call used and on a new one.
        EXPECT_EQ(answers(shared), after);
        resolvers::GenericResolver fresh({}, "", name);
        EXPECT_EQ(answers(fresh), after);
    }
}

// A schema whose root was edited, then dropped by clearCache and built
// again from its file: the resolver judged it by the edited root, started
// over on every call and passed it over.
TEST(ConcurrencyMetadataEditsMendedFaults, AnEditedSchemaDroppedIsReadAsItsFileSays) {
    TempDir dir;
    dir.write("moved.kovra", schemaText("moved", "/r"));
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string name = uniqueRegistryName("dropped");
    core::Registry& registry = core::Registry::instance(name);
    resolvers::GenericResolver r({}, "", name);
    const std::vector<std::string> before = answers(r);
    ASSERT_EQ(before[0], "1 moved");
    {
        const auto schema = registry.getSchema("moved");
        std::lock_guard<std::mutex> lock(core::treeEditMutex());
        schema->info.root_path = "/q";
        core::recordEdited(schema->info);
    }
    ASSERT_EQ(read(r, "/q/a_q/b_z"), "1 moved");
    registry.clearCache();
    EXPECT_EQ(answers(r), before);
}

// A storm of edits that flip a schema's path pattern between two that both
// fit the path: a call that an edit raced eight times passed the schema over,
// answering ERROR, or writing with the next schema.
TEST(ConcurrencyMetadataEditsMendedFaults, AStormOfEditsNeverPassesASchemaOver) {
    TempDir dir;
    // x ranks first: its root is the longer.
    dir.write("x.kovra", schemaText("x", "/srv/xx", "path_pattern: 'a_q', "));
    dir.write("y.kovra", schemaText("y", "/srv/y"));
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string name = uniqueRegistryName("storm");
    resolvers::GenericResolver shared({}, "", name);
    ASSERT_EQ(read(shared, "/srv/xx/a_q/b_z"), "1 x");
    ASSERT_EQ(written(shared), "1 /srv/xx/a_q/b_z");
    const auto x = core::Registry::instance(name).getSchema("x");
    ASSERT_TRUE(x);

    constexpr int kCallers = 4;
    std::atomic<bool> storming{true};
    std::atomic<long> calls{0}, wrong{0}, edits{0};
    std::mutex seen_mutex;
    std::set<std::string> seen;
    {
        Watchdog watchdog;
        std::vector<std::thread> threads;
        for (int t = 0; t < kCallers; ++t)
            threads.emplace_back([&, t] {
                resolvers::GenericResolver own({}, "", name);
                resolvers::GenericResolver& r = t % 2 ? shared : own;
                while (storming.load()) {
                    for (const std::string& answer : {read(r, "/srv/xx/a_q/b_z"), written(r)}) {
                        if (answer == "1 x" || answer == "1 /srv/xx/a_q/b_z") continue;
                        ++wrong;
                        std::lock_guard<std::mutex> lock(seen_mutex);
                        seen.insert(answer);
                    }
                    ++calls;
                }
            });
        threads.emplace_back([&] {
            const auto start = std::chrono::steady_clock::now();
            bool flipped = false;
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
                flipped = !flipped;
                std::lock_guard<std::mutex> lock(core::treeEditMutex());
                x->info.path_pattern = flipped ? "b_z" : "a_q";
                core::recordEdited(x->info);
                ++edits;
            }
            storming = false;
        });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(wrong.load(), 0) << calls.load() << " calls, " << edits.load() << " edits: "
                               << ::testing::PrintToString(seen);
    EXPECT_GT(calls.load(), 0);
}

// A thread kept what it read through each of its last eight resolvers after
// they ended, and with it schemas and trees the registry had dropped.
TEST(ConcurrencyThreadPinsMendedFaults, AnEndedResolverKeepsNothingOnTheThreadsThatCalledIt) {
    TempDir dir;
    dir.write("kept.kovra", schemaText("kept", "/r"));
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    for (const bool ended_on_worker : {true, false}) {
        SCOPED_TRACE(ended_on_worker ? "ended on the worker" : "ended on another thread");
        const std::string name = uniqueRegistryName("pins");
        auto r = std::make_unique<resolvers::GenericResolver>(KovraParseOptions(), "", name);
        std::weak_ptr<KovraSchema> built;
        std::mutex mutex;
        std::condition_variable changed;
        int step = 0;  // 1: the worker called; 2: the worker may end
        Watchdog watchdog;
        std::thread worker([&] {
            EXPECT_EQ(read(*r, "/r/a_q/b_z"), "1 kept");
            EXPECT_EQ(written(*r), "1 /r/a_q/b_z");
            built = core::Registry::instance(name).getSchema("kept");
            if (ended_on_worker) r.reset();
            std::unique_lock<std::mutex> lock(mutex);
            step = 1;
            changed.notify_all();
            changed.wait(lock, [&] { return step == 2; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return step == 1; });
        }
        r.reset();
        core::Registry::instance(name).clearCache();
        EXPECT_TRUE(built.expired()) << "the worker, still running, keeps the schema";
        {
            std::lock_guard<std::mutex> lock(mutex);
            step = 2;
        }
        changed.notify_all();
        worker.join();
    }
}
