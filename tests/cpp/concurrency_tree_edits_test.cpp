// Records of a schema's tree edited on one thread while other threads read
// and write paths from it, the way the Python module's setters edit them:
// each edit under the lock of tree edits, telling the snapshots that read the
// record. Calls used to walk the live tree and read what an edit freed; now
// each call answers from the tree as it stood before or after an edit.
#include "resolver_test_support.h"
#include "watchdog.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <kovra/resolvers/generic_resolver.h>

#include "../../core/record_edits.h"

using namespace kovra;
using namespace resolver_test;

namespace {

const std::string kTree = threeLevelSchema("edited");

using SegmentPtr = std::shared_ptr<KovraSegment>;

SegmentPtr child(const KovraSegment& segment) { return segment.branches.at("").at(0); }

std::string written(resolvers::GenericResolver& r) {
    AnyMap context{{"show", std::string("a")}, {"code", std::string("sq_10")}, {"name", std::string("x")}};
    return r.pathFromContext(context, std::vector<std::string>{"file"}, std::nullopt).resolved_path.value_or("-");
}

std::string read(resolvers::GenericResolver& r, const std::string& path) {
    const auto result = r.contextFromPath(path, std::nullopt, std::nullopt);
    return std::to_string(static_cast<int>(result.status)) + " " + result.schema_endpoint.value_or("-");
}

// One record changed under the lock, and marked as edited.
template <class Record, class Change>
void edit(const Record& record, Change&& change) {
    std::lock_guard<std::mutex> lock(core::treeEditMutex());
    change();
    core::recordEdited(record);
}

}  // namespace

TEST(ConcurrencyTreeEditsMendedFaults, CallsAnswerFromTheTreeBeforeOrAfterEachEdit) {
    TempDir dir;
    dir.write("edited.kovra", kTree);
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string registry = uniqueRegistryName("edited");
    resolvers::GenericResolver serial({}, "", registry);
    ASSERT_EQ(written(serial), "/r/a/sq_10/x");
    ASSERT_EQ(read(serial, "/r/a/sq_10/x"), "1 file");
    const auto schema = core::Registry::instance(registry).getSchema("edited");
    ASSERT_TRUE(schema);
    const SegmentPtr show = schema->root_segments.at(0);
    const SegmentPtr shot = child(*show);
    const SegmentPtr name = child(*shot);
    const auto first_roots = schema->root_segments;

    // Each edit and the edit that undoes it: a leaf's rule, a pattern, a
    // branch list dropped with the segments in it, the roots, the
    // configuration, the metadata, and a store of the schema.
    const AnyMap edited_rule{{"expressions", std::vector<std::string>{"EDITED-{name}"}}};
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> edits = {
        {[&] { edit(*name, [&] { name->format = {edited_rule}; }); },
         [&] {
             edit(*name, [&] {
                 name->format = {AnyMap{{"expressions", std::vector<std::string>{"{name}"}}}};
             });
         }},
        {[&] { edit(*name, [&] { name->pattern = std::string("[0-9]+"); }); },
         [&] { edit(*name, [&] { name->pattern = std::string("[a-z]+"); }); }},
        {[&] {
             std::vector<SegmentPtr> dropped;
             edit(*shot, [&] { dropped.swap(shot->branches.at("")); });
         },
         [&] { edit(*shot, [&] { shot->branches[""] = {name}; }); }},
        {[&] {
             std::lock_guard<std::mutex> lock(core::treeEditMutex());
             schema->root_segments.clear();
             core::recordEdited(*schema);
         },
         [&] {
             std::lock_guard<std::mutex> lock(core::treeEditMutex());
             schema->root_segments = first_roots;
             core::recordEdited(*schema);
         }},
        {[&] { edit(schema->config, [&] { schema->config.case_sensitive = true; }); },
         [&] { edit(schema->config, [&] { schema->config.case_sensitive = false; }); }},
        // The metadata, which calls match paths by, moved and moved back.
        {[&] { edit(schema->info, [&] { schema->info.root_path = "/q"; }); },
         [&] { edit(schema->info, [&] { schema->info.root_path = "/r"; }); }},
        // Assigned and stored again, as a C++ caller edits (under the lock,
        // since other threads compile the tree meanwhile).
        {[&] {
             {
                 std::lock_guard<std::mutex> lock(core::treeEditMutex());
                 schema->config.case_sensitive = true;
             }
             core::Registry::instance(registry).cacheSchema("edited", schema);
         },
         [&] {
             {
                 std::lock_guard<std::mutex> lock(core::treeEditMutex());
                 schema->config.case_sensitive = false;
             }
             core::Registry::instance(registry).cacheSchema("edited", schema);
         }},
    };

    const std::set<std::string> allowed_paths = {"/r/a/sq_10/x", "/r/a/sq_10/EDITED-x", "/r", "/r/a/sq_10", "-",
                                                 "/q/a/sq_10/x"};
    // Callers with resolvers of their own, and callers sharing one.
    constexpr int kCallers = 4;
    resolvers::GenericResolver shared({}, "", registry);
    constexpr int kRounds = 60;
    std::atomic<bool> editing{true};
    std::atomic<int> unexpected{0};
    std::mutex seen_mutex;
    std::set<std::string> seen;
    auto note = [&](const std::string& answer) {
        ++unexpected;
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen.insert(answer);
    };
    std::atomic<int> calls{0};
    {
        Watchdog watchdog;
        std::vector<std::thread> threads;
        for (int t = 0; t < kCallers; ++t)
            threads.emplace_back([&, t] {
                resolvers::GenericResolver own({}, "", registry);
                resolvers::GenericResolver& r = t % 2 ? shared : own;
                do {
                    const std::string path = written(r);
                    // The written path, or the path reached while the
                    // roots or the shot's children are gone.
                    if (!allowed_paths.count(path)) note(path);
                    const std::string answer = read(r, "/r/a/sq_10/x");
                    if (answer != "1 file" && answer != "4 -" && answer != "16 -") note(answer);
                    ++calls;
                } while (editing.load());
            });
        threads.emplace_back([&] {
            for (int n = 0; n < kRounds || calls.load() < 100; ++n)
                for (const auto& [apply, undo] : edits) {
                    apply();
                    undo();
                }
            editing = false;
        });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0) << ::testing::PrintToString(seen);
    // Every edit undone: the tree answers as first loaded.
    EXPECT_EQ(written(serial), "/r/a/sq_10/x");
    EXPECT_EQ(read(serial, "/r/a/sq_10/x"), "1 file");
}
