// Reader behaviours that differ from a plain reading of the JSON5 reader's
// older rules: each of them used to give a wrong value without a message.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <json5_text.h>

#include <kovra/loader/json5.h>

namespace {

using Read = Json5Read;

Read read(const std::string& text, int depth = 100) { return readJson5(text, depth); }

// A hexadecimal number whose value does not fit its 64-bit result is refused
// instead of wrapping round.
TEST(Json5MendedFaults, HexadecimalOverflowIsAnInvalidNumber) {
    const struct {
        const char* json5;
        const char* message;
    } refused[] = {
        {"0x10000000000000000", "1:1: Invalid number"},
        {"0xFFFFFFFFFFFFFFFFF", "1:1: Invalid number"},
        {"[1, +0x1FFFFFFFFFFFFFFFF]", "1:5: Invalid number"},
        {"-0x8000000000000001", "1:1: Invalid number"},
        {"-0xFFFFFFFFFFFFFFFF", "1:1: Invalid number"},
    };
    for (const auto& c : refused) EXPECT_EQ(read(c.json5).errs, c.message) << c.json5;

    Read r = read("0xFFFFFFFFFFFFFFFF");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.type(), Json::uintValue);
    EXPECT_EQ(r.value.asUInt64(), std::numeric_limits<Json::UInt64>::max());
    r = read("-0x8000000000000000");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.type(), Json::intValue);
    EXPECT_EQ(r.value.asInt64(), std::numeric_limits<Json::Int64>::min());
    // Leading zeros add no magnitude.
    r = read("0x" + std::string(40, '0') + "2A");
    ASSERT_TRUE(r.ok) << r.errs;
    EXPECT_EQ(r.value.asUInt64(), 42u);
}

// A sign without a digit after it is no number, whichever the sign.
TEST(Json5MendedFaults, LoneSignIsAnInvalidNumber) {
    const struct {
        const char* json5;
        const char* message;
    } cases[] = {
        {"-", "1:1: Invalid number"},
        {"+", "1:1: Invalid number"},
        {"[-]", "1:2: Invalid number"},
        {"[1, -, 2]", "1:5: Invalid number"},
        {"{a: -}", "1:5: Invalid number"},
        {"- 1", "1:1: Invalid number"},
        {"-x", "1:1: Invalid number"},
        {"-e5", "1:1: Invalid number"},
        {"--1", "1:1: Invalid number"},
        {"+-1", "1:1: Invalid number"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        EXPECT_FALSE(r.ok) << c.json5;
        EXPECT_EQ(r.errs, c.message) << c.json5;
    }
    EXPECT_EQ(read("-1").value.asInt(), -1);
    EXPECT_EQ(read("-.5").value.asDouble(), -0.5);
}

// \xHH is the code point U+00HH and is written as UTF-8 like every other
// character of a string.
TEST(Json5MendedFaults, HexEscapeIsACodePointInUtf8) {
    using namespace std::string_literals;
    const struct {
        const char* json5;
        std::string bytes;
    } cases[] = {
        {"'\\xE9'", "\xC3\xA9"},
        {"'\\xe9'", "\xC3\xA9"},
        {"'\\xFF'", "\xC3\xBF"},
        {"'\\x80'", "\xC2\x80"},
        {"'\\x7F'", "\x7F"},
        {"'a\\x41b'", "aAb"},
        {"'\\x00'", "\0"s},
        {"'\\xE9' ", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        ASSERT_TRUE(r.ok) << c.json5 << ": " << r.errs;
        EXPECT_EQ(r.value.asString(), c.bytes) << c.json5;
    }
    // The same text as the \u form of the code point.
    EXPECT_EQ(read("'\\xE9'").value, read("'\\u00E9'").value);
}

}  // namespace
