// The JSON5 reader: values, strings, numbers, messages with their locations,
// the depth limit and the 128-byte window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include <json5_text.h>

#include <kovra/loader/json5.h>

namespace {

using Read = Json5Read;

// Depth 100 by default, the limit that the depth tests below count against.
Read read(const std::string& text, int depth = 100) { return readJson5(text, depth); }

// Reads the reference text with jsoncpp's default reader; a failure is recorded but a null value
// is still returned, so the comparison that follows fails too.
Json::Value strictJson(const std::string& text) {
    Json::Value value;
    std::istringstream in(text);
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errs)) << text;
    return value;
}

// Containers, separators, comments, white space and keys; compared with the
// same document written as strict JSON.
TEST(Json5Values, DocumentsReadAsTheirStrictForm) {
    // The cases accept trailing and lone commas, values with no comma between them ('[1-2]' is 1
    // and -2, '[1.5.3]' is 1.5 and .3) and a block comment left open at the end. A repeated key
    // keeps only its last value, replacing a nested object rather than merging it. Escapes in keys
    // are kept as written, backslash included, and white space after a key is not part of the key.
    const struct {
        const char* json5;
        const char* json;
    } cases[] = {
        {"{a:1, 'b':2, c:3,}", R"({"a":1,"b":2,"c":3})"},
        {"[,]", "[]"},
        {"{,}", "{}"},
        {"[,1]", "[1]"},
        {"{a:1 b:2}", R"({"a":1,"b":2})"},
        {"{a:1, a:{x:1}}", R"({"a":{"x":1}})"},
        {"{a:{x:1}, a:{y:2}}", R"({"a":{"y":2}})"},
        {"[1 2]", "[1,2]"},
        {"[1'a']", R"([1,"a"])"},
        {"[1-2]", "[1,-2]"},
        {"[1.5.3]", "[1.5,0.3]"},
        {"{} /* never closed", "{}"},
        {"{} // comment", "{}"},
        {"/**/1", "1"},
        {"/* a */ [1, // one\n 2 /* two **/]", "[1,2]"},
        {"/*/ still a comment */ 1", "1"},
        {"// line\r\n7", "7"},
        {"// line\xE2\x80\xA8 7", "7"},
        {"// line\xE2\x80\xA9 7", "7"},
        {"\xEF\xBB\xBF{}", "{}"},
        {"\t\v\f\r\n \xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80 1",
         "1"},
        {"{$_\\a9: 1}", R"({"$_\\a9":1})"},
        {"{a\\u0062: 1}", R"({"a\\u0062":1})"},
        {"{caf\xC3\xA9: 1}", "{\"caf\xC3\xA9\":1}"},
        {"{a\xC2\xA0: 1, b\xE3\x80\x80:2}", R"({"a":1,"b":2})"},
        {"{\"k y\": 'v', 'k\"': \"v'\"}", R"({"k y":"v","k\"":"v'"})"},
        {"[null, true, false]", "[null,true,false]"},
        {"{'': 1}", R"({"":1})"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        ASSERT_TRUE(r.ok) << c.json5 << ": " << r.errs;
        EXPECT_EQ(r.value, strictJson(c.json)) << c.json5;
    }
}

TEST(Json5Values, MembersIterateInByteOrder) {
    const Read r = read("{b: 1, a: 2, B: 3, _: 4}");
    ASSERT_TRUE(r.ok);
    // jsoncpp returns member names in byte order, so 'B' and '_' come before the lower-case keys,
    // whatever order they were written in.
    EXPECT_EQ(r.value.getMemberNames(), (std::vector<std::string>{"B", "_", "a", "b"}));
}

TEST(Json5Strings, EscapesAndQuotes) {
    using namespace std::string_literals;
    // Cases worth noting: a surrogate pair becomes one four-byte sequence; '\\0' gives a NUL but
    // '\\01' gives the text '01'; an unknown escape such as '\\q' gives the bare letter; a
    // backslash before a line break keeps the break in the string, a CR LF pair included.
    const struct {
        const char* json5;
        std::string bytes;
    } cases[] = {
        {"'a\\x41b'", "aAb"},
        {"'x\\u00e9'", "x\xC3\xA9"},
        {"'\\u20AC'", "\xE2\x82\xAC"},
        {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
        {"'\\uDBFF\\uDFFF'", "\xF4\x8F\xBF\xBF"},
        {"'\\u0000'", "\0"s},
        {"'\\0'", "\0"s},
        {"'\\01'", "01"},
        {"'a\\0b'", "a\0b"s},
        {"'\\b\\f\\n\\r\\t\\v'", "\b\f\n\r\t\v"},
        {"'\\'\\\"\\\\\\/'", "'\"\\/"},
        {"'\\q'", "q"},
        {"'a\\\nb'", "a\nb"},
        {"'a\\\rb'", "a\rb"},
        {"'a\\\r\nb'", "a\r\nb"},
        {"\"it's\"", "it's"},
        {"'say \"hi\"'", "say \"hi\""},
        {"'ls\xE2\x80\xA8ps\xE2\x80\xA9'", "ls\xE2\x80\xA8ps\xE2\x80\xA9"},
        {"'caf\xC3\xA9'", "caf\xC3\xA9"},
        {"''", ""},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        ASSERT_TRUE(r.ok) << c.json5 << ": " << r.errs;
        ASSERT_TRUE(r.value.isString()) << c.json5;
        EXPECT_EQ(r.value.asString(), c.bytes) << c.json5;
    }
}

// Kinds follow the text: hexadecimal is uintValue unless negative, then intValue; decimal integers
// are intValue up to the Int64 maximum, uintValue up to the UInt64 maximum and realValue beyond;
// leading zeros as in '0123' are read as decimal; a dot or an exponent gives realValue.
TEST(Json5Numbers, KindsAndValues) {
    const struct {
        const char* json5;
        Json::ValueType type;
        double real;  // the value for real results
        Json::Int64 signed_value;
        Json::UInt64 unsigned_value;
    } cases[] = {
        {"0x1F", Json::uintValue, 0, 0, 31},
        {"-0x10", Json::intValue, 0, -16, 0},
        {"+0xff", Json::uintValue, 0, 0, 255},
        {"0xAf", Json::uintValue, 0, 0, 175},
        {"0XaF", Json::uintValue, 0, 0, 175},
        {"-0x0", Json::intValue, 0, 0, 0},
        {"0", Json::intValue, 0, 0, 0},
        {"-0", Json::intValue, 0, 0, 0},
        {"+0", Json::intValue, 0, 0, 0},
        {"42", Json::intValue, 0, 42, 0},
        {"+42", Json::intValue, 0, 42, 0},
        {"-42", Json::intValue, 0, -42, 0},
        {"0123", Json::intValue, 0, 123, 0},
        {"9223372036854775807", Json::intValue, 0, std::numeric_limits<Json::Int64>::max(), 0},
        {"18446744073709551615", Json::uintValue, 0, 0, std::numeric_limits<Json::UInt64>::max()},
        {"18446744073709551616", Json::realValue, 18446744073709551616.0, 0, 0},
        {".5", Json::realValue, 0.5, 0, 0},
        {"5.", Json::realValue, 5.0, 0, 0},
        {"-.5", Json::realValue, -0.5, 0, 0},
        {"+.5", Json::realValue, 0.5, 0, 0},
        {"0.25", Json::realValue, 0.25, 0, 0},
        {"1e5", Json::realValue, 1e5, 0, 0},
        {"1E+2", Json::realValue, 100.0, 0, 0},
        {"2.5e-3", Json::realValue, 2.5e-3, 0, 0},
        {"0e0", Json::realValue, 0.0, 0, 0},
        {"-0.0", Json::realValue, -0.0, 0, 0},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        ASSERT_TRUE(r.ok) << c.json5 << ": " << r.errs;
        ASSERT_EQ(r.value.type(), c.type) << c.json5;
        // Only the field for the expected kind is checked; the other fields are left at zero in
        // the table.
        if (c.type == Json::realValue) {
            EXPECT_EQ(r.value.asDouble(), c.real) << c.json5;
            // signbit tells -0.0 from 0.0, which compare equal; '-0' with no dot stays an integer.
            EXPECT_EQ(std::signbit(r.value.asDouble()), std::signbit(c.real)) << c.json5;
        } else if (c.type == Json::intValue) {
            EXPECT_EQ(r.value.asInt64(), c.signed_value) << c.json5;
        } else {
            EXPECT_EQ(r.value.asUInt64(), c.unsigned_value) << c.json5;
        }
    }
}

TEST(Json5Numbers, InfinityAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(read("Infinity").value.asDouble(), inf);
    EXPECT_EQ(read("+Infinity").value.asDouble(), inf);
    EXPECT_EQ(read("-Infinity").value.asDouble(), -inf);
    for (const char* text : {"NaN", "-NaN", "+NaN"}) {
        const Read r = read(text);
        ASSERT_TRUE(r.ok) << text;
        // NaN never equals itself, so it is checked with isnan.
        EXPECT_TRUE(r.value.isDouble() && std::isnan(r.value.asDouble())) << text;
    }
}

// Every message of the reader, with the line and column where it arises.
TEST(Json5Errors, MessagesAndLocations) {
    // Locations are line:column from 1, and the column counts bytes, so a two-byte character moves
    // it by two ('{\\xC3\\xA9 1}' fails at 1:5). A lone CR does not start a line ('\\r\\r@' fails
    // at 1:3) while an LF does, which puts the raw LF in a string at 2:1. A missing value, as in
    // '{a:}' or '[1,,2]', is reported as a bad identifier start, '0xG' as an early end rather than
    // a bad number, and surrogate faults at the column just after the first escape.
    const struct {
        std::string json5;
        const char* message;
    } cases[] = {
        {"", "1:1: Unexpected EOF"},
        {"  // only a comment\n /* x */ ", "2:10: Unexpected EOF"},
        {"[", "1:2: Unexpected EOF"},
        {"[1,", "1:4: Unexpected EOF"},
        {"{a:1", "1:5: Unexpected EOF"},
        {"{a:", "1:4: Unexpected EOF"},
        {"'abc", "1:6: Unexpected EOF"},
        {"'ab\\", "1:6: Unexpected EOF"},
        {"0xG", "1:3: Unexpected EOF"},
        {"0xg", "1:3: Unexpected EOF"},
        {"0x", "1:3: Unexpected EOF"},
        {"[1,,2]", "1:4: Invalid start character in identifier"},
        {"{1: 2}", "1:2: Invalid start character in identifier"},
        {"{a:}", "1:4: Invalid start character in identifier"},
        {"@", "1:1: Invalid start character in identifier"},
        {"\r\r@", "1:3: Invalid start character in identifier"},
        {"\xE2\x80\xA8@", "1:4: Invalid start character in identifier"},
        {"{\n\n a 1}", "3:4: Expected colon ':'"},
        {"{a", "1:3: Expected colon ':'"},
        {"{\xC3\xA9 1}", "1:5: Expected colon ':'"},
        {"infinity", "1:1: Invalid keyword"},
        {"nul", "1:1: Invalid keyword"},
        {"True", "1:1: Invalid keyword"},
        {"[1, nul]", "1:5: Invalid keyword"},
        {"\\", "1:1: Invalid keyword"},
        {"-Infinit", "1:1: Invalid number"},
        {"+NaNa", "1:1: Invalid number"},
        {"+", "1:1: Invalid number"},
        {"[+]", "1:2: Invalid number"},
        {"1e", "1:1: Invalid number"},
        {"[2.5e+]", "1:2: Invalid number"},
        {"'\\uD83D'", "1:8: Expected trailing surrogate"},
        {"'\\uD83Dx'", "1:8: Expected trailing surrogate"},
        {"'\\uD83D\\u0041'", "1:8: Expected trailing surrogate"},
        {"'\\uDE00'", "1:8: Invalid trailing surrogate"},
        {"'\\u12G4'", "1:4: Invalid hex sequence"},
        {"'\\u12'", "1:4: Invalid hex sequence"},
        {"'\\uD83D\\uDEG0'", "1:10: Invalid hex sequence"},
        {"'\\xZ1'", "1:4: Invalid hex sequence"},
        {"'\\x4'", "1:4: Invalid hex sequence"},
        {"'ab\ncd'", "2:1: Unescaped line terminator in string literal"},
        {"'ab\rcd'", "1:5: Unescaped line terminator in string literal"},
        {"00", "1:2: Trailing garbage"},
        {"'it''s'", "1:5: Trailing garbage"},
        {"1 2", "1:3: Trailing garbage"},
        {"123abc", "1:4: Trailing garbage"},
        {"{} /* c */ x", "1:12: Trailing garbage"},
        {"{}\n\n  ]", "3:3: Trailing garbage"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.json5);
        EXPECT_FALSE(r.ok) << c.json5;
        EXPECT_EQ(r.errs, c.message) << c.json5;
    }
}

// A failure overwrites whatever errs held, a success leaves it alone, and a null errs pointer is
// accepted on failure.
TEST(Json5Errors, MessageReplacesOldTextAndNullErrsIsAllowed) {
    std::istringstream in("[1,,2]");
    std::string errs = "an earlier message";
    Json::Value root;
    EXPECT_FALSE(Json5::parse(in, root, &errs, 100));
    EXPECT_EQ(errs, "1:4: Invalid start character in identifier");

    std::istringstream bad("{a: 'unterminated");
    EXPECT_FALSE(Json5::parse(bad, root, nullptr, 100));
    std::istringstream good("{a: 1}");
    std::string untouched = "kept";
    EXPECT_TRUE(Json5::parse(good, root, &untouched, 100));
    EXPECT_EQ(untouched, "kept");
}

// levels opening brackets, then inner, then as many closing brackets.
std::string nested(int levels, const std::string& inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + inner +
           std::string(static_cast<std::size_t>(levels), ']');
}

// The outermost value stands at level 0 and each container puts its contents one level deeper; a
// value above the limit fails where it starts. With depth 100, nested(101, "") opens its last
// bracket at level 100 and passes, while the '1' inside nested(101, "1") sits at level 101, column
// 102. With depth 1, the third '{' of '{a:{b:{}}}' is at level 2, column 7.
TEST(Json5Depth, LimitCountsContainers) {
    EXPECT_TRUE(read(nested(101, "")).ok);
    EXPECT_EQ(read(nested(101, "1")).errs, "1:102: Depth limit reached");
    EXPECT_EQ(read(nested(102, "")).errs, "1:102: Depth limit reached");
    EXPECT_EQ(read("{a:{b:{}}}", 1).errs, "1:7: Depth limit reached");
    EXPECT_TRUE(read("{a:{b:1}}", 2).ok);
    EXPECT_TRUE(read("7", 0).ok);
    // A negative limit refuses even a top-level scalar.
    EXPECT_EQ(read("7", -1).errs, "1:1: Depth limit reached");
}

TEST(Json5Depth, DeepInputFailsWithoutExhaustingTheStack) {
    // A megabyte of '[' fails with the same location as nested(102, ""), column 102, however much
    // input follows.
    const std::string deep = std::string(1 << 20, '[');
    const Read r = read(deep);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errs, "1:102: Depth limit reached");
    const std::string objects = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += "{a:";
        return text;
    }();
    // Each '{a:' takes three bytes, so the 102nd '{' starts at column 3 × 101 + 1 = 304.
    EXPECT_EQ(read(objects).errs, "1:304: Depth limit reached");
}

TEST(Json5Reader, BytesLinesAndColumns) {
    std::istringstream in("a\nb");
    Json5::detail::Reader r(in);
    // peek(n) looks n bytes ahead without moving; get consumes one byte and moves the location.
    EXPECT_EQ(r.peek(0), 'a');
    EXPECT_EQ(r.peek(1), '\n');
    EXPECT_EQ(r.peek(2), 'b');
    EXPECT_EQ(r.get(), 'a');
    EXPECT_EQ(r.loc().column, 2);
    EXPECT_EQ(r.get(), '\n');
    EXPECT_EQ(r.loc().line, 2);
    EXPECT_EQ(r.loc().column, 1);
    EXPECT_EQ(r.peek(1), -1);
    EXPECT_EQ(r.get(), 'b');
    // Reading at the end still advances the column.
    EXPECT_EQ(r.get(), -1);
    EXPECT_EQ(r.get(), -1);
    EXPECT_EQ(r.loc().line, 2);
    // 'b' moves the column from 1 to 2, and each of the two reads past the end adds one, giving 4.
    EXPECT_EQ(r.loc().column, 4);
    EXPECT_EQ(r.peek(0), -1);
}

TEST(Json5Reader, HighBytesAreNotNegative) {
    std::istringstream in("\xFF\x80");
    Json5::detail::Reader r(in);
    // Bytes come back as 0 to 255, so a high byte is never mistaken for the -1 end marker.
    EXPECT_EQ(r.peek(1), 0x80);
    EXPECT_EQ(r.get(), 0xFF);
}

TEST(Json5Reader, CharacterClasses) {
    using namespace Json5::detail;
    // hexChar gives a digit's value, or -1 for anything else, the end marker -1 included.
    EXPECT_EQ(hexChar('7'), 7);
    EXPECT_EQ(hexChar('f'), 15);
    EXPECT_EQ(hexChar('F'), 15);
    EXPECT_EQ(hexChar('g'), -1);
    EXPECT_EQ(hexChar(-1), -1);
    EXPECT_TRUE(isUtf8Whitespace3B(0xE2, 0x80, 0x8A));
    EXPECT_FALSE(isUtf8Whitespace3B(0xE2, 0x80, 0x8B));
    EXPECT_TRUE(isUtf8LineTerminator3B(0xE2, 0x80, 0xA9));
    EXPECT_FALSE(isUtf8LineTerminator3B(0xE2, 0x80, 0xAF));
    EXPECT_TRUE(isIdentPartChar(0xC3, 0xA9, 'x'));
    EXPECT_FALSE(isIdentPartChar(0xC2, 0xA0, 'x'));
    EXPECT_FALSE(isIdentPartChar(0xEF, 0xBB, 0xBF));
    EXPECT_FALSE(isIdentPartChar('-', 'a', 'b'));
    std::string out;
    // writeUtf8 appends one to four bytes per code point, so these four code points give ten
    // bytes.
    for (unsigned cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) writeUtf8(cp, out);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// A stream that reports its end by exception reads like any other.
TEST(Json5Reader, StreamWithExceptionsEndsTheInput) {
    std::istringstream in("{a: [1, 2]}");
    // With these exceptions on, reaching the end makes the stream throw; the reader must still
    // finish the document.
    in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
    Json::Value root;
    std::string errs;
    EXPECT_TRUE(Json5::parse(in, root, &errs, 100)) << errs;
    EXPECT_EQ(root["a"].size(), 2u);
}

// Multi-byte white space, escapes, comments and numbers that straddle the end
// of the reader's window read the same as when they stand inside it.
TEST(Json5Window, SequencesAcrossTheBufferBoundary) {
    const std::vector<std::string> items = {
        "\xE3\x80\x80 1",
        "\xC2\xA0 2",
        "\xEF\xBB\xBF 3",
        "\xE2\x80\xA8 4",
        "'\\u00e9'",
        "'\\uD83D\\uDE00'",
        "'\\xE9\\x41'",
        "'\\\r\n'",
        "/* c **/ 5",
        "// c\xE2\x80\xA9 6",
        "0x1F",
        "-1.5e+3",
        "{caf\xC3\xA9\xE3\x80\x80: 'v'}",
        "{k\xC2\xA0:7}",
        "'\xE2\x82\xAC'",
    };
    for (const auto& item : items) {
        // The unpadded read gives the expected value, so any difference below comes from the
        // padding alone.
        const Read reference = read("[" + item + "]");
        ASSERT_TRUE(reference.ok) << item << ": " << reference.errs;
        // The item starts at zero-based byte pad + 1, that is 111 to 133, so over the runs the
        // 128-byte boundary lands before the item and at each of its first seventeen bytes.
        for (std::size_t pad = 110; pad <= 132; ++pad) {
            const std::string text = "[" + std::string(pad, ' ') + item + "]";
            const Read r = read(text);
            ASSERT_TRUE(r.ok) << item << " after " << pad << ": " << r.errs;
            EXPECT_EQ(r.value, reference.value) << item << " after " << pad;
        }
    }
}

TEST(Json5Window, LocationsAfterManyWindows) {
    std::string text = "[\n";
    for (int i = 0; i < 5000; ++i) text += "  'line " + std::to_string(i) + "', // comment\n";
    Read r = read(text + "]");
    ASSERT_TRUE(r.ok) << r.errs;
    EXPECT_EQ(r.value.size(), 5000u);
    EXPECT_EQ(read(text + "  @]").errs, "5002:3: Invalid start character in identifier");

    const std::string long_string(100000, 'x');
    r = read("'" + long_string + "'");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.asString(), long_string);
    // An unterminated string far longer than the window still reports its end location; compare
    // 1:6 for 'abc.
    EXPECT_EQ(read("'" + long_string).errs, "1:100003: Unexpected EOF");
}

// Bytes of every value, in every position, never make the reader fail other
// than with a message.
TEST(Json5Robustness, ArbitraryBytesGiveMessages) {
    // A fixed seed makes every run read the same 2000 texts, with lengths cycling from 1 to 300.
    std::uint32_t state = 12345;
    const std::string alphabet = "{}[],:'\"\\/*\n\r xu0123456789abcdefABCDEF+-.eEInfityNaN\xE2\x80\xA8\xC2";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = 1 + round % 300;
        for (int i = 0; i < length; ++i) {
            // A linear congruential step; about one byte in five is taken raw from the state, any
            // value including high bytes, and the rest from an alphabet of JSON5 syntax.
            state = state * 1664525u + 1013904223u;
            text += (state >> 24) % 5 == 0 ? static_cast<char>(state >> 16)
                                           : alphabet[(state >> 8) % alphabet.size()];
        }
        const Read r = read(text);
        if (!r.ok) {
            // Only failures are checked: the message must carry the 'line:column: ' form, whose ':
            // ' is searched for.
            EXPECT_NE(r.errs.find(": "), std::string::npos) << text;
        }
    }
}

// Readings that differ from a plain reading of the reader's older rules:
// each of them used to give a wrong value without a message.

// A hexadecimal number whose value does not fit its 64-bit result is refused
// instead of wrapping round.
TEST(Json5MendedFaults, HexadecimalOverflowIsAnInvalidNumber) {
    // 0x10000000000000000 is one past the UInt64 maximum and -0x8000000000000001 one past the
    // Int64 minimum; the location is the number's first character, its sign included.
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

    // The exact limits are still read, as uintValue and intValue respectively.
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
    // A sign followed by a digit, or by a dot and a digit, still reads.
    EXPECT_EQ(read("-1").value.asInt(), -1);
    EXPECT_EQ(read("-.5").value.asDouble(), -0.5);
}

// \xHH is the code point U+00HH and is written as UTF-8 like every other
// character of a string.
TEST(Json5MendedFaults, HexEscapeIsACodePointInUtf8) {
    using namespace std::string_literals;
    // Code points 0x80 to 0xFF take two UTF-8 bytes, those up to 0x7F one, \x00 gives a NUL inside
    // the string, and white space after the closing quote is allowed.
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
