/*
 * Table-driven checks of the core string helpers: splitting and joining, ASCII case conversion and
 * title case, and case-insensitive glob matching. They also cover expanding ${NAME} environment
 * references and substituting {key} placeholders. The environment tests share a fixture that sets
 * variables through setenv and removes every variable it set after each test, so no value reaches
 * another test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <kovra/core/string_utils.h>

using namespace kovra::core;
using Strings = std::vector<std::string>;

// Leading empty fields stay, but one trailing empty field is dropped: "a," gives {"a"}, "a,,"
// gives {"a", ""} and "," gives {""}. An empty text gives no fields.
TEST(StringUtils, SplitString) {
    const struct {
        const char* text;
        char delimiter;
        Strings expected;
    } cases[] = {
        {"", ',', {}},
        {"a", ',', {"a"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a"}},
        {",a", ',', {"", "a"}},
        {",", ',', {""}},
        {"a,b,", ',', {"a", "b"}},
        {"a,,", ',', {"a", ""}},
        {"a.b.c", '.', {"a", "b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitString(c.text, c.delimiter), c.expected) << c.text;
}

TEST(StringUtils, JoinStrings) {
    EXPECT_EQ(joinStrings({}, "/"), "");
    EXPECT_EQ(joinStrings({"a"}, "/"), "a");
    EXPECT_EQ(joinStrings({"a", "", "b"}, ", "), "a, , b");
}

// Title case capitalizes a letter after '_', '-', space or tab and lower-cases the rest of the
// word. A digit counts as part of the word, so "2x" and "2nd" are left alone.
TEST(StringUtils, CaseConversion) {
    const struct {
        const char* text;
        const char* lower;
        const char* upper;
        const char* title;
    } cases[] = {
        {"hello_world-foo bar", "hello_world-foo bar", "HELLO_WORLD-FOO BAR", "Hello_World-Foo Bar"},
        {"HELLO", "hello", "HELLO", "Hello"},
        {"my_SHOT-name 2x", "my_shot-name 2x", "MY_SHOT-NAME 2X", "My_Shot-Name 2x"},
        {"2nd\ttake", "2nd\ttake", "2ND\tTAKE", "2nd\tTake"},
        {"", "", "", ""},
        // Bytes of multi-byte characters pass unchanged.
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toLower(c.text), c.lower) << c.text;
        EXPECT_EQ(toUpper(c.text), c.upper) << c.text;
        EXPECT_EQ(toTitle(c.text), c.title) << c.text;
    }
}

// '*' matches any run of characters, including none, and '?' exactly one. ASCII letters match
// without regard to case.
TEST(StringUtils, GlobMatch) {
    const struct {
        const char* pattern;
        const char* text;
        bool expected;
    } cases[] = {
        {"*.TXT", "notes.txt", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbc", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?", "a", true},
        {"*b", "*xb", false},  // the '*' of the text is met as a plain character first
        {"a*b*c", "aXbYbZc", true},
        {"sh??10", "SH0010", true},
        {"sh??10", "sh010", false},
        {"**", "x", true},
        {"\xC9T\xC9", "\xE9t\xE9", false},  // only ASCII letters fold
        {"\xC9T\xC9", "\xC9t\xC9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(globMatch(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
}

// Records each name set through set(), so TearDown removes only those variables once the test
// ends.
class EnvironmentTest : public ::testing::Test {
protected:
    void set(const char* name, const char* value) {
        setenv(name, value, 1);
        names_.push_back(name);
    }
    void TearDown() override {
        for (const auto& name : names_) unsetenv(name.c_str());
    }

private:
    Strings names_;
};

TEST_F(EnvironmentTest, ExpandsReferences) {
    // The unset variable must be absent, so that it expands to nothing.
    unsetenv("KOVRA_TEST_UNSET");
    set("KOVRA_TEST_ROOT", "/mnt/projects");
    set("KOVRA_TEST_NESTED", "${KOVRA_TEST_ROOT}/show");
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"${KOVRA_TEST_UNSET}/data", "/data"},
        {"${KOVRA_TEST_ROOT}/data", "/mnt/projects/data"},
        {"${KOVRA_TEST_NESTED}/shots", "/mnt/projects/show/shots"},
        {"${KOVRA_TEST_ROOT}${KOVRA_TEST_ROOT}", "/mnt/projects/mnt/projects"},
        {"${A", "${A"},
        {"$HOME/x", "$HOME/x"},
        {"${}", "${}"},
        {"${}${KOVRA_TEST_ROOT}", "${}/mnt/projects"},
        {"plain", "plain"},
    };
    // Only the ${NAME} form expands, and references inside a value expand as well. An unclosed
    // "${", "$HOME" and the empty "${}" are left as written.
    for (const auto& c : cases) EXPECT_EQ(expandEnvironmentVariables(c.text), c.expected) << c.text;
}

TEST_F(EnvironmentTest, SelfReferenceTerminates) {
    set("KOVRA_TEST_LOOP", "x${KOVRA_TEST_LOOP}");
    // A variable whose value names itself must not expand forever. The result is a run of 'x'
    // followed by the reference left as written, or only x's if no reference remains.
    const std::string result = expandEnvironmentVariables("${KOVRA_TEST_LOOP}");
    EXPECT_EQ(result.find_first_not_of('x'), result.find("${KOVRA_TEST_LOOP}"));
}

TEST_F(EnvironmentTest, LongTextDoesNotCrash) {
    set("KOVRA_TEST_ROOT", "/r");
    // One MiB of filler, before a reference and after an unclosed "${".
    const std::string filler(1 << 20, 'a');
    EXPECT_EQ(expandEnvironmentVariables(filler + "${KOVRA_TEST_ROOT}"), filler + "/r");
    const std::string open_only = "${" + filler;
    EXPECT_EQ(expandEnvironmentVariables(open_only), open_only);
}

// Keys are substituted one after another in key order, each over the whole text. A value can
// create placeholders for later keys: a's "{b}" then becomes x. It cannot do so for earlier keys:
// b's "{a}" stays. Unknown placeholders remain.
TEST(StringUtils, FormatWithVars) {
    EXPECT_EQ(formatWithVars("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "xx");
    EXPECT_EQ(formatWithVars("{b}{a}", {{"a", "1"}, {"b", "{a}"}}), "{a}1");
    EXPECT_EQ(formatWithVars("{a}-{a}", {{"a", "{a}"}}), "{a}-{a}");
    EXPECT_EQ(formatWithVars("{missing}", {{"a", "1"}}), "{missing}");
}
