/*
 * Checks how preload resolves schema inheritance. Each test writes schema documents into the
 * fixture's temporary folder and calls loader.preload(). It then reads the result back through
 * loader.loadInfo, the registry, loader.match and loader.loadSchema. A child names its parent with
 * extends, or with inherits when extends is not text, and takes each field it leaves empty from
 * the nearest document up the chain; context_filters are never taken. Logs wraps preload so its
 * lines about resolved parents, missing parents and broken cycles can be searched. File names put
 * children before or after their parents, and the tests expect the same result either way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <kovra/loader/file_schema_loader.h>

#include "schema_loader_test_support.h"

namespace {

using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;

// Segmenter uid written into parent documents and compared back verbatim; in
// MatchAndLoadSchemaAgree every match depends on it naming a segmenter that can cut the path.
constexpr const char* kFilesystem = "kovra.impl.segmenters.FilesystemSegmenter";

using SchemaLoaderInheritance = LoaderTest;

// Child x sets only pattern, so segmenter, root_path, functors and aliases come from y, while its
// own 'own' beats the parent's 'shot'.
TEST_F(SchemaLoaderInheritance, EmptyFieldsComeFromTheParent) {
    write("p.kovra",
          std::string("{uid: 'y', segmenter: '") + kFilesystem +
              "', root_path: '/mnt/proj', pattern: 'shot',"
              " functors: ['f.one'], aliases: {up: 'f.one'}, context_filters: [{a: 'b'}]}");
    write("c.kovra", "{uid: 'x', extends: 'y', pattern: 'own'}");
    // Constructed before preload so the trace line is captured; take() ends the capture before the
    // reads below.
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    const auto x = loader.loadInfo("x");
    EXPECT_EQ(x.segmenter_uid, kFilesystem);
    EXPECT_EQ(x.root_path, "/mnt/proj");
    EXPECT_EQ(x.path_pattern, "own");
    EXPECT_EQ(x.functor_uids, std::vector<std::string>{"f.one"});
    EXPECT_EQ(x.functor_aliases.at("up"), "f.one");
    // Never inherited.
    EXPECT_TRUE(x.context_filters.empty());
    // path stays the child's own file, not the parent's p.kovra.
    EXPECT_EQ(x.path, (dir.path() / "c.kovra").string());
    // The registry holds the resolved root as well, not only the loader's table.
    EXPECT_EQ(registry.getSchemaInfo("x")->root_path, "/mnt/proj");
    EXPECT_TRUE(contains(out, "Resolved inheritance for 'x' from 'y'")) << out;
}

// extends: 5 is not text, so the parent is read from inherits, and the resolved parent uid is then
// reported in the extends field.
TEST_F(SchemaLoaderInheritance, InheritsIsReadWhenExtendsIsNoText) {
    write("p.kovra", "{uid: 'p', root_path: '/mnt/p'}");
    write("c.kovra", "{uid: 'c', extends: 5, inherits: 'p'}");
    loader.preload();
    EXPECT_EQ(loader.loadInfo("c").root_path, "/mnt/p");
    EXPECT_EQ(loader.loadInfo("c").extends, "p");
}

// A parent that is never found is warned of, and the child keeps only its own fields, so
// segmenter_uid stays empty.
TEST_F(SchemaLoaderInheritance, MissingParentWarns) {
    write("x.kovra", "{uid: 'x', extends: 'missing', pattern: 'keep'}");
    Logs logs;
    loader.preload();
    EXPECT_TRUE(contains(logs.take(), "Parent schema 'missing' not found for 'x'"));
    EXPECT_EQ(loader.loadInfo("x").path_pattern, "keep");
    EXPECT_EQ(loader.loadInfo("x").segmenter_uid, "");
}

// File names sort 1, 2, 3, so each parent is read before its child; z reaches x's segmenter
// through y, two steps up.
TEST_F(SchemaLoaderInheritance, ChainWhoseParentsSortFirst) {
    write("1.kovra", "{uid: 'x', segmenter: 'seg.X'}");
    write("2.kovra", "{uid: 'y', extends: 'x'}");
    write("3.kovra", "{uid: 'z', extends: 'y'}");
    loader.preload();
    EXPECT_EQ(loader.loadInfo("y").segmenter_uid, "seg.X");
    EXPECT_EQ(loader.loadInfo("z").segmenter_uid, "seg.X");
}

// Inheritance used to go one step deep per entry and depend on the order of
// the uids, and the built schema followed only the direct parent's document.
using SchemaLoaderInheritanceMendedFaults = LoaderTest;

// Here files sort a, b, c, so each child is read before its parent; a still takes c's segmenter,
// root and pattern through b.
TEST_F(SchemaLoaderInheritanceMendedFaults, ChainWhoseChildSortsFirst) {
    write("c.kovra",
          std::string("{uid: 'c', segmenter: '") + kFilesystem +
              "', root_path: '/mnt/grand', pattern: 'g_pattern',"
              " paths: {show: {pattern: 'g_show'}, grand_only: {}}}");
    // b sets only the endpoint of segment show; show's pattern must still come from c.
    write("b.kovra", "{uid: 'b', extends: 'c', paths: {show: {endpoint: 'b_end'}}}");
    write("a.kovra", "{uid: 'a', extends: 'b', paths: {own: {}}}");
    loader.preload();
    for (const char* uid : {"a", "b"}) {
        const auto info = loader.loadInfo(uid);
        EXPECT_EQ(info.segmenter_uid, kFilesystem) << uid;
        EXPECT_EQ(info.root_path, "/mnt/grand") << uid;
        EXPECT_EQ(info.path_pattern, "g_pattern") << uid;
        EXPECT_EQ(registry.getSchemaInfo(uid)->segmenter_uid, kFilesystem) << uid;
    }
    // The built schema holds the whole chain: the grandparent's segments too.
    auto schema = loader.loadSchema("a");
    std::vector<std::string> names;
    for (const auto& segment : schema->root_segments) names.push_back(segment->name);
    // grand_only comes from c, own from a, and show from c and b merged; the expected list is in
    // name order.
    EXPECT_EQ(names, (std::vector<std::string>{"grand_only", "own", "show"}));
    // Index 2 is show, holding c's pattern and b's endpoint at once, so segments merge field by
    // field down the chain.
    EXPECT_EQ(schema->root_segments[2]->pattern, "g_show");
    EXPECT_EQ(schema->root_segments[2]->endpoint, "b_end");
    EXPECT_EQ(schema->info.segmenter_uid, kFilesystem);
    EXPECT_EQ(schema->info.root_path, "/mnt/grand");
}

// For each matched uid, loadSchema must carry the same resolved fields that match returned.
TEST_F(SchemaLoaderInheritanceMendedFaults, MatchAndLoadSchemaAgree) {
    // The parent sets the root; the child's own document says "segmenter: ''",
    // which a plain document merge would keep empty.
    write("base.kovra",
          std::string("{uid: 'base', segmenter: '") + kFilesystem +
              "', root_path: '/mnt/proj', paths: {seq: {}}}");
    // An explicitly empty segmenter counts as unset, so mid still takes base's segmenter.
    write("mid.kovra", "{uid: 'mid', extends: 'base', segmenter: ''}");
    // The uid 'aleaf' comes from the document, not the file name, and sorts before base and mid.
    write("leaf.kovra", "{uid: 'aleaf', extends: 'mid'}");
    loader.preload();
    // Arguments are uid pattern, path and context; all three schemas share base's root and
    // segmenter, so all three fit /mnt/proj/seq.
    const auto matched = loader.match(std::nullopt, std::string("/mnt/proj/seq"), std::nullopt);
    ASSERT_EQ(matched.size(), 3u);
    for (const auto& info : matched) {
        auto schema = loader.loadSchema(info.uid);
        EXPECT_EQ(schema->info.segmenter_uid, info.segmenter_uid) << info.uid;
        EXPECT_EQ(schema->info.root_path, info.root_path) << info.uid;
        EXPECT_EQ(schema->info.path_pattern, info.path_pattern) << info.uid;
        EXPECT_EQ(schema->info.segmenter_uid, kFilesystem) << info.uid;
    }
    EXPECT_TRUE(loader.match(std::nullopt, std::string("/mnt/other"), std::nullopt).empty());
}

// A two-member ring, a schema naming itself, and a tail that hangs off the ring.
TEST_F(SchemaLoaderInheritanceMendedFaults, CyclesWarnAndEnd) {
    write("a.kovra", "{uid: 'ring_a', extends: 'ring_b', pattern: 'pa'}");
    write("b.kovra", "{uid: 'ring_b', extends: 'ring_a', root_path: '/mnt/b'}");
    write("s.kovra", "{uid: 'self', extends: 'self', pattern: 'ps'}");
    write("t.kovra", "{uid: 'tail', extends: 'ring_a'}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    EXPECT_TRUE(contains(out, "Inheritance cycle broken: 'ring_b' extends 'ring_a'")) << out;
    EXPECT_TRUE(contains(out, "Inheritance cycle broken: 'ring_a' extends 'ring_b'")) << out;
    // Naming itself as parent is not a cycle to break: nothing is copied and the
    // entry is registered again, as for any entry with an empty field.
    EXPECT_FALSE(contains(out, "Inheritance cycle broken: 'self'")) << out;
    EXPECT_TRUE(contains(out, "Resolved inheritance for 'self' from 'self'")) << out;
    EXPECT_TRUE(contains(out, "Schema 'self' is being overwritten with new metadata")) << out;
    // Each member of a ring inherits from the rest of it.
    EXPECT_EQ(loader.loadInfo("ring_a").root_path, "/mnt/b");
    EXPECT_EQ(loader.loadInfo("ring_b").path_pattern, "pa");
    EXPECT_EQ(loader.loadInfo("tail").root_path, "/mnt/b");
    EXPECT_EQ(loader.loadInfo("tail").path_pattern, "pa");
    // Building the schema also finishes on rings, and its info agrees with loadInfo for every uid.
    for (const char* uid : {"ring_a", "ring_b", "self", "tail"}) {
        auto schema = loader.loadSchema(uid);
        EXPECT_EQ(schema->info.root_path, loader.loadInfo(uid).root_path) << uid;
        EXPECT_EQ(schema->info.path_pattern, loader.loadInfo(uid).path_pattern) << uid;
    }
}

// Resolving each schema's chain from scratch cost the cube of the chain's
// length: 3,000 schemas that each extend the previous one took minutes.
using SchemaLoaderLongChainMendedFaults = LoaderTest;

// One chain of 3000 links, named so that every child sorts before its parent; both the preload
// time and every inherited value are checked.
TEST_F(SchemaLoaderLongChainMendedFaults, ThreeThousandLinksResolveQuicklyAndInOrder) {
    constexpr int kLength = 3000;
    // Link i extends link i - 1; a child's uid sorts before its parent's.
    auto uidOf = [](int i) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "c%04d", kLength - i);
        return std::string(uid);
    };
    for (int i = 0; i < kLength; ++i) {
        std::string text = "{uid: '" + uidOf(i) + "'";
        // Only link 0 names the segmenter, so every later link must reach it through the whole
        // chain.
        if (i == 0)
            text += std::string(", segmenter: '") + kFilesystem + "'";
        else
            text += ", extends: '" + uidOf(i - 1) + "'";
        // Every hundredth link sets its own pattern, so link 2950 expects p2900 from link 2900.
        if (i % 100 == 0) text += ", pattern: 'p" + std::to_string(i) + "'";
        // Links 0, 1000 and 2000 set a root and two segments: a shared segment a with pattern
        // a<i>, and a segment b<i> of their own.
        if (i % 1000 == 0)
            text += ", root_path: '/mnt/r" + std::to_string(i) + "', paths: {a: {pattern: 'a" + std::to_string(i) +
                    "'}, b" + std::to_string(i) + ": {}}";
        write(uidOf(i) + ".kovra", text + "}");
    }
    // Only preload is timed; loadInfo below reads what it resolved.
    const auto start = std::chrono::steady_clock::now();
    loader.preload();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Well under a tenth of a second in an optimised build; the bound leaves
    // room for sanitizers and a busy machine, not for the cubic cost.
    EXPECT_LT(seconds, 10.0);

    // Each link holds the nearest value up its chain.
    for (int i = 0; i < kLength; ++i) {
        const auto info = loader.loadInfo(uidOf(i));
        // Integer division rounds down to the nearest definer, so i = 2999 expects p2900 and
        // /mnt/r2000.
        ASSERT_EQ(info.path_pattern, "p" + std::to_string(i / 100 * 100)) << i;
        ASSERT_EQ(info.root_path, "/mnt/r" + std::to_string(i / 1000 * 1000)) << i;
        ASSERT_EQ(info.segmenter_uid, kFilesystem) << i;
        ASSERT_EQ(registry.getSchemaInfo(uidOf(i))->path_pattern, info.path_pattern) << i;
    }
    // The built schema merges the whole chain, nearer documents winning.
    auto last = loader.loadSchema(uidOf(kLength - 1));
    std::vector<std::string> names;
    for (const auto& segment : last->root_segments) names.push_back(segment->name);
    // a is defined three times but appears once, while b0, b1000 and b2000 accumulate from their
    // separate definers.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b0", "b1000", "b2000"}));
    // The nearest definer of a, link 2000, supplies its pattern.
    EXPECT_EQ(last->root_segments[0]->pattern, "a2000");
    EXPECT_EQ(last->info.path_pattern, "p2900");
    EXPECT_EQ(last->info.root_path, "/mnt/r2000");
}

// A three-member ring with a tail, plus a chain from x to y that ends at the missing uid gone.
TEST_F(SchemaLoaderLongChainMendedFaults, RingsAndMissingParentsAsBefore) {
    // A ring of three, a tail into it, and a chain that ends at a missing uid.
    write("a.kovra", "{uid: 'ring_a', extends: 'ring_b', pattern: 'pa'}");
    write("b.kovra", "{uid: 'ring_b', extends: 'ring_c', root_path: '/mnt/b'}");
    write("c.kovra", "{uid: 'ring_c', extends: 'ring_a', root_path: '/mnt/c', segmenter: 'seg.C'}");
    write("t.kovra", "{uid: 'tail', extends: 'ring_b'}");
    write("x.kovra", "{uid: 'x', extends: 'y'}");
    write("y.kovra", "{uid: 'y', extends: 'gone', pattern: 'py'}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    // Each line must appear exactly once: when find and rfind agree, the first and last occurrence
    // are the same.
    for (const char* line : {"Inheritance cycle broken: 'ring_c' extends 'ring_a'",
                             "Inheritance cycle broken: 'ring_a' extends 'ring_b'",
                             "Inheritance cycle broken: 'ring_b' extends 'ring_c'",
                             "Parent schema 'gone' not found for 'y'"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_EQ(out.find(line), out.rfind(line)) << line << " once\n" << out;
    }
    // x's parent y exists, so only y is warned of, even though y's own parent is missing.
    EXPECT_FALSE(contains(out, "not found for 'x'")) << out;
    // tail lies outside the ring, so no cycle line names it on either side.
    EXPECT_FALSE(contains(out, "cycle broken: 'tail'")) << out;
    EXPECT_FALSE(contains(out, "extends 'tail'")) << out;

    struct Expected {
        const char* uid;
        const char* pattern;
        const char* root_path;
        const char* segmenter;
    };
    // Round the ring, each member takes the nearest value after it.
    const std::vector<Expected> table = {
        {"ring_a", "pa", "/mnt/b", "seg.C"},
        {"ring_b", "pa", "/mnt/b", "seg.C"},
        {"ring_c", "pa", "/mnt/c", "seg.C"},
        {"tail", "pa", "/mnt/b", "seg.C"},
        {"x", "py", "", ""},
        {"y", "py", "", ""},
    };
    // For example, ring_b keeps its own root /mnt/b, takes seg.C from ring_c and takes pa from
    // ring_a two steps on.
    for (const auto& e : table) {
        const auto info = loader.loadInfo(e.uid);
        EXPECT_EQ(info.path_pattern, e.pattern) << e.uid;
        EXPECT_EQ(info.root_path, e.root_path) << e.uid;
        EXPECT_EQ(info.segmenter_uid, e.segmenter) << e.uid;
    }
    // loadSchema's info agrees with loadInfo for each ring member and for the tail.
    for (const char* uid : {"ring_a", "ring_b", "ring_c", "tail"}) {
        auto schema = loader.loadSchema(uid);
        EXPECT_EQ(schema->info.root_path, loader.loadInfo(uid).root_path) << uid;
        EXPECT_EQ(schema->info.path_pattern, loader.loadInfo(uid).path_pattern) << uid;
    }
}

}  // namespace
