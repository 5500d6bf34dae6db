/*
 * Tests the dotted-path helpers over AnyMap: reading with and without a default, writing and
 * appending that turn non-map intermediates into maps, deep merging, and turning a held value into
 * a list of strings. Each test builds a small map and checks only what the helper returned or left
 * behind.
 */
#include <gtest/gtest.h>

#include <kovra/core/nested_dict.h>

using namespace kovra;
using namespace kovra::core;

namespace {

// Throws std::bad_any_cast when the value is not a std::string, so a wrong type fails the test.
std::string text(const std::any& value) { return std::any_cast<std::string>(value); }

// Calls the throwing form (no default) and returns the out_of_range text; "no exception" makes a
// call that did not throw show up as a message mismatch.
std::string outOfRangeMessage(const AnyMap& data, const std::string& path) {
    try {
        getNestedValue(data, path);
    } catch (const std::out_of_range& error) {
        return error.what();
    }
    return "no exception";
}

}  // namespace

// The message quotes the full path, not the failing key. Reading through the string "a" or the int
// at "m.x" reports "not nested", while the empty key between the dots of "m..x" is looked up and
// not found.
TEST(NestedDict, GetErrorsNameTheWholePath) {
    const AnyMap data{{"a", std::string("s")}, {"m", AnyMap{{"x", 1}}}};
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"a.b", "Key path is not nested: a.b"},
        {"m.y", "Key not found: m.y"},
        {"missing", "Key not found: missing"},
        {"m.x.deeper", "Key path is not nested: m.x.deeper"},
        {"m..x", "Key not found: m..x"},
    };
    for (const auto& c : cases) EXPECT_EQ(outOfRangeMessage(data, c.path), c.message) << c.path;
}

// A trailing dot still reaches "a". An empty path gives an empty std::any even when a default is
// passed, while a missing key or a path through a string gives the default.
TEST(NestedDict, GetValues) {
    const AnyMap data{{"a", std::string("top")}, {"m", AnyMap{{"x", 7}}}};
    EXPECT_EQ(text(getNestedValue(data, "a.")), "top");
    EXPECT_EQ(std::any_cast<int>(getNestedValue(data, "m.x")), 7);
    EXPECT_TRUE(std::any_cast<AnyMap>(getNestedValue(data, "m")).count("x"));
    EXPECT_FALSE(getNestedValue(data, "").has_value());
    EXPECT_FALSE(getNestedValue(data, "", std::string("default")).has_value());
    EXPECT_EQ(text(getNestedValue(data, "m.y", std::string("default"))), "default");
    EXPECT_EQ(text(getNestedValue(data, "a.b", std::string("default"))), "default");
}

// Setting creates the missing maps along the path and replaces the int at "a" with a map. An empty
// path changes nothing.
TEST(NestedDict, SetReshapesIntermediates) {
    AnyMap data;
    setNestedValue(data, "a.b.c", std::string("v"));
    EXPECT_EQ(text(getNestedValue(data, "a.b.c")), "v");

    AnyMap numbers{{"a", 5}};
    setNestedValue(numbers, "a.b", std::string("v"));
    EXPECT_EQ(text(getNestedValue(numbers, "a.b")), "v");

    setNestedValue(data, "a.b.c", 3);  // replaces the leaf
    EXPECT_EQ(std::any_cast<int>(getNestedValue(data, "a.b.c")), 3);

    AnyMap untouched{{"k", 1}};
    setNestedValue(untouched, "", 2);
    EXPECT_EQ(untouched.size(), 1u);
}

// A missing key gets a new std::vector<std::any>. The string at "s" and the
// std::vector<std::string> at "l" are left as they were, and the string at "a" is replaced by a
// map, as in setting.
TEST(NestedDict, Append) {
    AnyMap data;
    appendNestedValue(data, "tags", std::string("x"), false);
    appendNestedValue(data, "tags", std::string("y"), false);
    const auto tags = std::any_cast<std::vector<std::any>>(data.at("tags"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(text(tags[0]), "x");
    EXPECT_EQ(text(tags[1]), "y");

    AnyMap other{{"s", std::string("keep")}, {"l", std::vector<std::string>{"keep"}}};
    appendNestedValue(other, "s", std::string("x"), false);
    appendNestedValue(other, "l", std::string("x"), false);
    EXPECT_EQ(text(other.at("s")), "keep");
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(other.at("l")).size(), 1u);

    AnyMap reshaped{{"a", std::string("s")}};
    appendNestedValue(reshaped, "a.b", std::string("v"), false);
    EXPECT_EQ(std::any_cast<std::vector<std::any>>(getNestedValue(reshaped, "a.b")).size(), 1u);

    AnyMap empty_path;
    appendNestedValue(empty_path, "", 1, false);
    EXPECT_TRUE(empty_path.empty());
}

// Maps on both sides merge key by key. A list is replaced, not concatenated ("l" ends with one
// element), a map gives way to a scalar and a scalar to a map, and new keys are added.
TEST(NestedDict, DeepMerge) {
    AnyMap target{{"a", AnyMap{{"x", 1}}}, {"l", std::vector<std::any>{1, 2}}, {"m", AnyMap{{"k", 1}}},
                  {"s", std::string("old")}};
    const AnyMap source{{"a", AnyMap{{"y", 2}}}, {"l", std::vector<std::any>{3}}, {"m", 4},
                        {"s", AnyMap{{"n", 5}}}, {"new", true}};
    deepMerge(target, source);
    const auto a = std::any_cast<AnyMap>(target.at("a"));
    EXPECT_TRUE(a.count("x") && a.count("y"));
    EXPECT_EQ(std::any_cast<std::vector<std::any>>(target.at("l")).size(), 1u);
    EXPECT_EQ(std::any_cast<int>(target.at("m")), 4);
    EXPECT_EQ(std::any_cast<int>(getNestedValue(target, "s.n")), 5);
    EXPECT_TRUE(std::any_cast<bool>(target.at("new")));
}

// Only a std::string or a std::vector<std::string> yields strings. An empty any, an int, a map,
// and even a std::vector<std::any> of strings all give an empty list.
TEST(NestedDict, EnsureList) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(ensureList(std::string("a")), Strings{"a"});
    EXPECT_EQ(ensureList(Strings{"a", "b"}), (Strings{"a", "b"}));
    EXPECT_TRUE(ensureList(std::any()).empty());
    EXPECT_TRUE(ensureList(3).empty());
    EXPECT_TRUE(ensureList(std::vector<std::any>{std::string("a")}).empty());
    EXPECT_TRUE(ensureList(AnyMap{}).empty());
}
