// Deep merging of documents.
#include <gtest/gtest.h>

#include <json5_text.h>

#include <kovra/loader/document_merge.h>

namespace {

using kovra::core::mergeJsonObjects;

TEST(DocumentMerge, OverlayWinsAndObjectsMerge) {
    // Each row gives base, overlay and expected result as JSON5 text, read with json5().
    const struct {
        const char* base;
        const char* overlay;
        const char* merged;
    } cases[] = {
        {"{a: {x: 1, y: 2}, k: 1}", "{a: {y: 3}}", "{a: {x: 1, y: 3}, k: 1}"},
        {"{a: {b: {c: 1, d: 2}}}", "{a: {b: {d: 3, e: 4}}}", "{a: {b: {c: 1, d: 3, e: 4}}}"},
        {"{a: [1, 2]}", "{a: [3]}", "{a: [3]}"},
        {"{a: {x: 1}}", "{a: 5}", "{a: 5}"},
        {"{a: 5}", "{a: {x: 1}}", "{a: {x: 1}}"},
        {"{a: 1}", "{a: null}", "{a: null}"},
        {"{a: 1}", "{b: 2}", "{a: 1, b: 2}"},
        {"{a: 1}", "'s'", "{a: 1}"},
        {"'s'", "{a: 1}", "{a: 1}"},
        {"'s'", "'t'", "'s'"},
        {"null", "{}", "{}"},
        {"{}", "[1]", "{}"},
    };
    // Rows show that objects merge key by key at any depth, while arrays, scalars and null from
    // the overlay replace the base value. At the top, the base is kept whenever the overlay is not
    // an object.
    for (const auto& c : cases) {
        const Json::Value base = json5(c.base);
        const Json::Value overlay = json5(c.overlay);
        EXPECT_EQ(mergeJsonObjects(base, overlay), json5(c.merged)) << c.base << " + " << c.overlay;
        // Both inputs compare equal to their text afterwards, so the merge builds its result
        // without changing its arguments.
        EXPECT_EQ(base, json5(c.base));
        EXPECT_EQ(overlay, json5(c.overlay));
    }
}

}  // namespace
