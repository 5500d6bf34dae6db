#include <gtest/gtest.h>

#include <kovra/core/registry.h>

#include "log_capture.h"

using namespace kovra;
using kovra::core::Registry;

namespace {

class CountingFunctor : public IFunctor {
public:
    explicit CountingFunctor(int id) : id(id) {}
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {};
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override { return {}; }
    int id;
};

KovraFunctorInfo functorInfo(const std::string& uid, const std::string& name,
                             std::vector<std::string> aliases = {}, const std::string& module = "",
                             const std::string& package = "") {
    KovraFunctorInfo info;
    info.uid = uid;
    info.name = name;
    info.aliases = std::move(aliases);
    info.module = module;
    info.package = package;
    return info;
}

FunctorFactory countingFactory(int id, int* calls) {
    return [id, calls]() -> std::shared_ptr<IFunctor> {
        ++*calls;
        return std::make_shared<CountingFunctor>(id);
    };
}

int idOf(const std::shared_ptr<IFunctor>& functor) {
    return functor ? static_cast<CountingFunctor&>(*functor).id : -1;
}

}  // namespace

TEST(Registry, FindsFunctorsByUidNameAliasAndQualifiedName) {
    Registry registry("lookups");
    registry.registerFunctor(functorInfo("z.mod.Lower", "Lower", {"low", "l"}, "z.mod", "pkg"), {});
    registry.registerFunctor(functorInfo("a.other.Lower", "Lower", {"low2"}, "a.other", "kovra"), {});
    const struct {
        const char* name;
        const char* uid;  // empty: nothing found
    } cases[] = {
        {"z.mod.Lower", "z.mod.Lower"},
        {"Lower", "a.other.Lower"},  // first in uid order
        {"low", "z.mod.Lower"},
        {"z.mod.low", "z.mod.Lower"},
        {"pkg.l", "z.mod.Lower"},
        {"kovra.Lower", "a.other.Lower"},
        {"nowhere.low", ""},
        {"pkg.low2", ""},
        {"mod.low", ""},  // a dotted name is not retried as a plain name
        {"", ""},
        {"LOW", ""},  // exact, case-sensitive
    };
    for (const auto& c : cases) {
        const auto info = registry.getFunctorInfo(c.name);
        EXPECT_EQ(info ? info->uid : std::string(), c.uid) << c.name;
    }
}

TEST(Registry, SegmenterLookupsHaveNoAliases) {
    Registry registry("segmenters");
    const std::string uid = "kovra.impl.segmenters.FilesystemSegmenter";
    for (const char* name : {"FilesystemSegmenter", "kovra.FilesystemSegmenter",
                             "kovra.impl.segmenters.FilesystemSegmenter",
                             "kovra.impl.segmenters.FilesystemSegmenter"}) {
        const auto info = registry.getSegmenterInfo(name);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->uid, uid);
        EXPECT_EQ(info->package, "kovra");
        EXPECT_EQ(info->language, Language::Other);
    }
    EXPECT_FALSE(registry.getSegmenterInfo("filesystemsegmenter"));
    auto segmenter = registry.getSegmenter("FilesystemSegmenter");
    ASSERT_TRUE(segmenter);
    EXPECT_EQ(registry.getSegmenter(uid).get(), segmenter.get());
}

TEST(Registry, InstancesAreCreatedOnceAndSharedUnderTheUid) {
    Registry registry("instances");
    int calls = 0;
    registry.registerFunctor(functorInfo("t.Upper", "Upper", {"up"}), countingFactory(1, &calls));
    auto by_alias = registry.getFunctor("up");
    auto by_name = registry.getFunctor("Upper");
    auto by_uid = registry.getFunctor("t.Upper");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(by_alias.get(), by_name.get());
    EXPECT_EQ(by_alias.get(), by_uid.get());

    // A new factory does not displace the cached instance until the caches are cleared.
    registry.registerFunctor(functorInfo("t.Upper", "Upper"), countingFactory(2, &calls));
    EXPECT_EQ(idOf(registry.getFunctor("t.Upper")), 1);
    registry.clearCache();
    EXPECT_EQ(idOf(registry.getFunctor("t.Upper")), 2);
    EXPECT_EQ(calls, 2);
}

TEST(Registry, EmptyFactories) {
    Registry registry("empty_factories");
    LogCapture capture;
    setVerbosity(Verbosity::Info);
    registry.registerFunctor(functorInfo("t.Meta", "Meta"), {});
    EXPECT_FALSE(registry.getFunctor("Meta"));

    int calls = 0;
    registry.registerFunctor(functorInfo("t.Meta", "Meta"), countingFactory(3, &calls));
    EXPECT_EQ(idOf(registry.getFunctor("Meta")), 3);

    // Metadata with an empty factory keeps the working one.
    registry.registerFunctor(functorInfo("t.Meta", "Meta", {"m"}), {});
    registry.clearCache();
    EXPECT_EQ(idOf(registry.getFunctor("m")), 3);

    EXPECT_FALSE(registry.getFunctor("unknown"));
    const std::string log = capture.take();
    EXPECT_NE(log.find("Null factory for functor: Meta (resolved: t.Meta)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No factory for functor: unknown\n"), std::string::npos) << log;
}

TEST(Registry, FactoryReturningNothingIsCached) {
    Registry registry("null_result");
    int calls = 0;
    registry.registerFunctor(functorInfo("t.None", "None"), [&calls]() -> std::shared_ptr<IFunctor> {
        ++calls;
        return nullptr;
    });
    EXPECT_FALSE(registry.getFunctor("None"));
    EXPECT_FALSE(registry.getFunctor("None"));
    EXPECT_EQ(calls, 1);
}

TEST(Registry, ThrowingFactoryCachesNothing) {
    Registry registry("throwing");
    int calls = 0;
    registry.registerFunctor(functorInfo("t.Throw", "Throw"), [&calls]() -> std::shared_ptr<IFunctor> {
        if (++calls == 1) throw std::runtime_error("boom");
        return std::make_shared<CountingFunctor>(9);
    });
    EXPECT_THROW(registry.getFunctor("Throw"), std::runtime_error);
    EXPECT_EQ(idOf(registry.getFunctor("Throw")), 9);
}

TEST(Registry, SchemasAndClear) {
    Registry registry("schemas");
    KovraSchemaInfo info;
    info.uid = "show";
    info.root_path = "/mnt/a";
    registry.registerSchema(info);
    auto schema = std::make_shared<KovraSchema>();
    registry.cacheSchema("show", schema);

    LogCapture capture;
    setVerbosity(Verbosity::Info);
    info.root_path = "/mnt/b";
    registry.registerSchema(info);
    EXPECT_EQ(capture.take(), "Schema 'show' is being overwritten with new metadata\n");
    EXPECT_EQ(registry.getSchemaInfo("show")->root_path, "/mnt/b");
    EXPECT_EQ(registry.getSchema("show").get(), schema.get());
    EXPECT_FALSE(registry.getSchemaInfo("Show"));
    EXPECT_FALSE(registry.getSchema("other"));

    registry.clearCache();
    EXPECT_FALSE(registry.getSchema("show"));
    EXPECT_TRUE(registry.getSchemaInfo("show"));

    registry.clear();
    EXPECT_TRUE(registry.getAllFunctorUids().empty());
    EXPECT_FALSE(registry.getSchemaInfo("show"));
    EXPECT_FALSE(registry.getSegmenter("FilesystemSegmenter"));
}

TEST(Registry, MetadataUpdatesLogAtDebug) {
    Registry registry("updates");
    LogCapture capture;
    setVerbosity(Verbosity::Flow);
    registry.registerFunctor(functorInfo("t.F", "F"), {});
    registry.registerFunctor(functorInfo("t.F", "F"), {});
    ExternalResource segmenter;
    segmenter.uid = "kovra.impl.segmenters.FilesystemSegmenter";
    registry.registerSegmenter(segmenter, {});
    const std::string log = capture.take();
    EXPECT_NE(log.find("Functor 't.F' metadata updated"), std::string::npos) << log;
    EXPECT_NE(log.find("Segmenter 'kovra.impl.segmenters.FilesystemSegmenter' metadata updated"),
              std::string::npos)
        << log;
    // Metadata replaced, factory kept.
    EXPECT_TRUE(registry.getSegmenter("kovra.impl.segmenters.FilesystemSegmenter"));
}

TEST(Registry, NamedInstances) {
    Registry& a = Registry::instance("kovra.test.a");
    EXPECT_EQ(&a, &Registry::instance("kovra.test.a"));
    EXPECT_NE(&a, &Registry::instance("kovra.test.b"));
    EXPECT_EQ(a.name(), "kovra.test.a");
    Registry direct("kovra.test.a");
    EXPECT_NE(&direct, &a);
}

TEST(Registry, EveryRegistryStartsWithTheBuiltins) {
    Registry one("one");
    Registry two("two");
    EXPECT_EQ(one.getAllFunctorUids(), two.getAllFunctorUids());
    EXPECT_NE(one.getSegmenter("FilesystemSegmenter").get(), two.getSegmenter("FilesystemSegmenter").get());
}
