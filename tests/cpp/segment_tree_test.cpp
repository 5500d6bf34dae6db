// Endpoint tables and parent links of segment trees.
#include <gtest/gtest.h>

#include <json5_text.h>

#include <kovra/loader/endpoints.h>
#include <kovra/loader/parent_links.h>
#include <kovra/loader/segment_document.h>

namespace {

using kovra::KovraSegment;
using kovra::core::applyCascadeUpdates;
using kovra::core::extractEndpoints;
using Table = std::map<std::string, std::vector<std::string>>;

// Parses the roots with an empty template table.
std::vector<std::shared_ptr<KovraSegment>> roots(const std::string& text) {
    return kovra::core::parseRootSegments(json5(text), {});
}

TEST(SegmentEndpoints, PreOrderPaths) {
    // Each endpoint maps to the dotted paths of the segments that declare it, gathered in
    // pre-order. Partitions join the path under their own name, like children.
    EXPECT_EQ(extractEndpoints(roots("{A: {endpoint: 'e', paths: {C: {endpoint: 'e'}}}, B: {partitions: [{name: 'P', endpoint: 'p'}]}}"), ""),
              (Table{{"e", {"A", "A.C"}}, {"p", {"B.P"}}}));
    // Paths leave out switch case values, so the X of both cases gives "R.X" twice. An endpoint
    // set on the case itself ('case') does not enter the table.
    EXPECT_EQ(extractEndpoints(roots("{R: {switch: [{value: 'b', paths: {X: {endpoint: 'e'}}}, {value: 'a', paths: {X: {endpoint: 'e'}}, endpoint: 'case'}]}}"), ""),
              (Table{{"e", {"R.X", "R.X"}}}));
    // Default children before switch cases in key order, before partitions.
    EXPECT_EQ(extractEndpoints(roots("{R: {endpoint: 'e', partitions: {P: {endpoint: 'e'}}, switch: [{value: 'z', paths: {Z: {endpoint: 'e'}}}, {value: 'a', paths: {Y: {endpoint: 'e'}}}], paths: {D: {endpoint: 'e'}}}}"), ""),
              (Table{{"e", {"R", "R.D", "R.Y", "R.Z", "R.P"}}}));
    // A root with an empty name adds no text or dot, so its child is just "c".
    EXPECT_EQ(extractEndpoints(roots("{'': {endpoint: 'e', paths: {c: {endpoint: 'e'}}}}"), ""),
              (Table{{"e", {"", "c"}}}));
    // A non-empty prefix goes in front of every path, joined with a dot.
    EXPECT_EQ(extractEndpoints(roots("{a: {endpoint: 'e'}}"), "top"), (Table{{"e", {"top.a"}}}));
    EXPECT_TRUE(extractEndpoints({}, "").empty());
}

// Children of the default branch, of switch cases and of partitions all link to the segment that
// holds them. Roots linked under nullptr have no parent.
TEST(SegmentParentLinks, EverySegmentLinksToItsHolder) {
    auto tree = roots("{R: {paths: {C: {}}, switch: [{value: 'x', paths: {S: {}}}], partitions: [{name: 'P', paths: {Q: {}}}]}, T: {}}");
    applyCascadeUpdates(tree, nullptr);
    const auto& r = tree[0];
    EXPECT_TRUE(r->parent.expired());
    EXPECT_TRUE(tree[1]->parent.expired());
    EXPECT_EQ(r->branches.at("")[0]->parent.lock(), r);
    EXPECT_EQ(r->branches.at("x")[0]->parent.lock(), r);
    const auto& p = r->partitions[0];
    EXPECT_EQ(p->parent.lock(), r);
    EXPECT_EQ(p->branches.at("")[0]->parent.lock(), p);

    // The link does not keep its holder alive.
    auto child = r->branches.at("")[0];
    // parent is a weak link: once the tree is cleared, nothing else owns r, and lock() gives null.
    tree.clear();
    EXPECT_EQ(child->parent.lock(), nullptr);

    // Linking under a given parent.
    auto holder = std::make_shared<KovraSegment>();
    auto list = roots("{a: {}}");
    // Linking a list under a given segment makes that segment the parent of each root.
    applyCascadeUpdates(list, holder);
    EXPECT_EQ(list[0]->parent.lock(), holder);
}

}  // namespace
