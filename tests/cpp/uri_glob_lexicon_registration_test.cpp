/*
 * Checks how a Registry finds the glob, glob-tag and lexicon functors and the URI segmenters.
 * Functors are found by uid, class name, alias and module-qualified alias, and every one of these
 * gives the same cached instance for one registry. Each uid is the module and class name joined by
 * a dot. Alias lookup is case-sensitive. A different registry, or the same one after clearCache,
 * creates a new instance.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kovra/core/registry.h>
#include <kovra/functors/glob_functor.h>
#include <kovra/functors/glob_tag_functor.h>
#include <kovra/functors/lexicon_functor.h>
#include <kovra/segmenters/query_params_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

namespace {

using kovra::core::Registry;

// Expected registration of one functor: uid, class name and aliases in order.
struct FunctorRow {
    const char* uid;
    const char* name;
    std::vector<std::string> aliases;
};

const std::vector<FunctorRow>& functorRows() {
    static const std::vector<FunctorRow> rows = {
        {"kovra.impl.functors.glob.GlobFunctor", "GlobFunctor", {"glob"}},
        {"kovra.impl.functors.glob_tag.GlobTagFunctor", "GlobTagFunctor", {"glob_tag"}},
        {"kovra.impl.functors.lexicon.LexiconFunctor", "LexiconFunctor", {"lexicon", "L"}},
    };
    return rows;
}

// The list of functor uids is sorted, and each of these uids appears exactly once.
TEST(GlobLexiconRegistration, EveryNameAndAliasFindsItsFunctor) {
    Registry registry("glob-lexicon-registration");
    const std::vector<std::string> uids = registry.getAllFunctorUids();
    EXPECT_TRUE(std::is_sorted(uids.begin(), uids.end()));
    for (const auto& row : functorRows()) {
        EXPECT_EQ(std::count(uids.begin(), uids.end(), row.uid), 1) << row.uid;
        const auto info = registry.getFunctorInfo(row.uid);
        ASSERT_TRUE(info) << row.uid;
        EXPECT_EQ(info->name, row.name);
        EXPECT_EQ(info->module + "." + info->name, row.uid);
        EXPECT_EQ(info->aliases, row.aliases);
        EXPECT_EQ(info->package, "kovra");
        EXPECT_EQ(info->language, kovra::Language::Other);
        const auto instance = registry.getFunctor(row.uid);
        ASSERT_TRUE(instance);
        EXPECT_EQ(registry.getFunctor(row.name), instance);
        for (const auto& alias : row.aliases) {
            EXPECT_EQ(registry.getFunctor(alias), instance) << alias;
            EXPECT_EQ(registry.getFunctor(info->module + "." + alias), instance) << alias;
        }
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<kovra::functors::GlobFunctor>(registry.getFunctor("glob")));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<kovra::functors::GlobTagFunctor>(registry.getFunctor("glob_tag")));
    EXPECT_TRUE(std::dynamic_pointer_cast<kovra::functors::LexiconFunctor>(registry.getFunctor("L")));
    // Lookup is case-sensitive: "L" is an alias, "l" finds nothing.
    EXPECT_FALSE(registry.getFunctorInfo("l"));
}

TEST(GlobLexiconRegistration, InstancesAreCachedPerRegistry) {
    Registry first("glob-instances-a");
    Registry second("glob-instances-b");
    const auto glob = first.getFunctor("glob");
    EXPECT_EQ(first.getFunctor("GlobFunctor"), glob);
    // Instances are cached per registry, not shared between registries.
    EXPECT_NE(second.getFunctor("glob"), glob);
    first.clearCache();
    // clearCache drops the cached instance, so the next lookup creates a new one.
    EXPECT_NE(first.getFunctor("glob"), glob);
}

// Both URI segmenters share the module kovra.impl.segmenters.uri and are found by class name and
// by uid as the same instance.
TEST(URIRegistration, SegmentersByNameAndUid) {
    Registry registry("uri-registration");
    const struct {
        const char* uid;
        const char* name;
    } rows[] = {
        {"kovra.impl.segmenters.uri.URISegmenter", "URISegmenter"},
        {"kovra.impl.segmenters.uri.QueryParamsSegmenter", "QueryParamsSegmenter"},
    };
    for (const auto& row : rows) {
        const auto info = registry.getSegmenterInfo(row.name);
        ASSERT_TRUE(info) << row.name;
        EXPECT_EQ(info->uid, row.uid);
        EXPECT_EQ(info->module, "kovra.impl.segmenters.uri");
        EXPECT_EQ(info->package, "kovra");
        const auto instance = registry.getSegmenter(row.uid);
        ASSERT_TRUE(instance);
        EXPECT_EQ(registry.getSegmenter(row.name), instance);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<kovra::segmenters::URISegmenter>(
        registry.getSegmenter("URISegmenter")));
    EXPECT_TRUE(std::dynamic_pointer_cast<kovra::segmenters::QueryParamsSegmenter>(
        registry.getSegmenter("kovra.impl.segmenters.uri.QueryParamsSegmenter")));
    // A segmenter this file does not include is still found by its uid.
    EXPECT_TRUE(registry.getSegmenter("kovra.impl.segmenters.FilesystemSegmenter"));
}

}  // namespace
