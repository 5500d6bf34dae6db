// Nested matches on one endpoint reduced among many candidates: a glob over a
// large folder gives one candidate per entry, and the reduction must stay
// linear in them while finding the same survivors as among a few.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using ResolverEndpointReductionMendedFaults = SchemaFilesTest;

const ResolverStatus kAmbiguous = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;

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
