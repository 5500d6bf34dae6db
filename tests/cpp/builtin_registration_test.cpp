/*
 * Checks what a Registry holds from its built-in registration alone: the exact list of functor
 * uids, which short names and qualified forms resolve to which functor, and the three segmenters
 * with their module, name and package. Each test builds its own Registry under a distinct name.
 */
#include <gtest/gtest.h>

#include <kovra/core/registry.h>

using kovra::core::Registry;

TEST(BuiltinRegistration, EveryRegistryListsTheEightFunctors) {
    Registry registry("builtins-complete");
    const std::vector<std::string> expected = {
        "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor",
        "kovra.impl.functors.case_conversion.ConvertTitleCaseFunctor",
        "kovra.impl.functors.case_conversion.ConvertUpperCaseFunctor",
        "kovra.impl.functors.case_split.SplitCamelCaseFunctor",
        "kovra.impl.functors.case_split.SplitSnakeCaseFunctor",
        "kovra.impl.functors.glob.GlobFunctor",
        "kovra.impl.functors.glob_tag.GlobTagFunctor",
        "kovra.impl.functors.lexicon.LexiconFunctor",
    };
    // EXPECT_EQ on vectors compares order too, so getAllFunctorUids must return these eight uids
    // in exactly this sequence, which here is alphabetical.
    EXPECT_EQ(registry.getAllFunctorUids(), expected);
}

TEST(BuiltinRegistration, NamesAndAliases) {
    Registry registry("builtins-names");
    const struct {
        const char* name;
        const char* uid;  // empty: no built-in
    } cases[] = {
        {"lower", "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"lowercase", "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"lower_case", "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"ConvertLowerCaseFunctor", "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"kovra.lower", "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"kovra.impl.functors.case_conversion.lower",
         "kovra.impl.functors.case_conversion.ConvertLowerCaseFunctor"},
        {"elsewhere.lower", ""},
        {"uppercase", "kovra.impl.functors.case_conversion.ConvertUpperCaseFunctor"},
        {"upper", ""},
        {"title", "kovra.impl.functors.case_conversion.ConvertTitleCaseFunctor"},
        {"CC", "kovra.impl.functors.case_split.SplitCamelCaseFunctor"},
        {"SC", "kovra.impl.functors.case_split.SplitSnakeCaseFunctor"},
        {"L", "kovra.impl.functors.lexicon.LexiconFunctor"},
        {"glob_tag", "kovra.impl.functors.glob_tag.GlobTagFunctor"},
    };
    // A qualified alias resolves only under the kovra. prefix or under the functor's own module,
    // so elsewhere.lower finds nothing; upper is not among the names that resolve.
    for (const auto& c : cases) {
        const auto info = registry.getFunctorInfo(c.name);
        // A failed lookup is mapped to an empty string so it compares equal to the empty uid of
        // the rows that expect no built-in.
        EXPECT_EQ(info ? info->uid : std::string(), c.uid) << c.name;
    }
    auto lower = registry.getFunctor("lowercase");
    ASSERT_TRUE(lower);
    // Two aliases of one uid give the very same instance, not two separate objects.
    EXPECT_EQ(registry.getFunctor("lower").get(), lower.get());
}

TEST(BuiltinRegistration, ThreeSegmenters) {
    Registry registry("builtins-segmenters");
    for (const char* uid : {"kovra.impl.segmenters.FilesystemSegmenter",
                            "kovra.impl.segmenters.uri.URISegmenter",
                            "kovra.impl.segmenters.uri.QueryParamsSegmenter"}) {
        const auto info = registry.getSegmenterInfo(uid);
        ASSERT_TRUE(info) << uid;
        // A segmenter uid is its module and class name joined by a dot, and getSegmenter also
        // accepts the bare class name.
        EXPECT_EQ(info->module + "." + info->name, uid);
        EXPECT_EQ(info->package, "kovra");
        EXPECT_TRUE(registry.getSegmenter(info->name)) << uid;
    }
}
