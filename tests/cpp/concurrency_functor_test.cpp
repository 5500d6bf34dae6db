// Functors whose calls keep no state of their own are shared by every caller
// of a registry: one instance must serve several threads at once.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <thread>
#include <vector>

#include <kovra/functors/glob_tag_functor.h>

#include "glob_test_tree.h"

using namespace kovra;

TEST(ConcurrencyFunctors, OneGlobTagFunctorServesSeveralThreads) {
    constexpr int kThreads = 4;
    GlobTestTree tree;
    tree.files({"take_v001.exr", "take_v004.exr", "plate_r012.dpx", "plate_r007.dpx"});
    functors::GlobTagFunctor functor;
    // Each thread writes only its own slot in these vectors, so the checks after join need no
    // locking; only the values from the last of the 20 rounds remain.
    std::vector<int> takes(kThreads), plates(kThreads);
    std::vector<std::string> latest(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            FunctorContext plain;
            plain.parent = tree.path();
            // The two contexts differ only in tag_config, so a setting on one call must not reach
            // other calls made at the same time on the shared functor.
            FunctorContext custom = plain;
            custom.variables["tag_config"] = AnyMap{{"version_pattern", std::string("_r(\\d+)")}};
            for (int round = 0; round < 20; ++round) {
                const auto take = functor.parse({"take_v%TAG%.exr"}, {FunctorOutput{"version", {}}}, plain);
                const auto plate = functor.parse({"plate_r%TAG%.dpx"}, {FunctorOutput{"version", {}}}, custom);
                const auto formatted = functor.format({"take_v%TAG%.exr", "latest"}, plain);
                // A failed parse stores -2, which no version found in the tree can equal, so a
                // failure shows up as a wrong number.
                takes[i] = take.success ? std::any_cast<int>(take.outputs.at("version").value) : -2;
                plates[i] = plate.success ? std::any_cast<int>(plate.outputs.at("version").value) : -2;
                latest[i] = formatted.success ? formatted.output : "<failed> " + formatted.message;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        // The highest version is the one returned: 004 over 001 and, with the custom pattern, 012
        // over 007.
        EXPECT_EQ(takes[i], 4) << i;
        EXPECT_EQ(plates[i], 12) << i;
        EXPECT_EQ(latest[i], "take_v004.exr") << i;
    }
}
