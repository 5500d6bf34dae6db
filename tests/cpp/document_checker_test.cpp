/*
 * Tests SchemaValidator, which loads a JSON schema file with loadSchema and checks a document
 * against it with validate. On failure, validate writes a message into the caller's string. A
 * failed load logs why and leaves any earlier schema in force. Cases cover the object and 'uid'
 * checks, which come before any schema rule, along with required fields, property types and what
 * happens when nothing is loaded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include <kovra/loader/document_checker.h>

#include "schema_loader_test_support.h"

namespace {

using kovra::core::SchemaValidator;
using loader_test::Logs;
using loader_test::TempDir;

// Parses text with jsoncpp. If the text does not parse, it records a test failure showing the text
// and the reader's errors, then still returns whatever value it holds.
Json::Value json(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text << ": " << errors;
    return value;
}

// One table row holds the schema text, the document text, whether validate should pass, and the
// message expected when it fails.
struct CheckCase {
    const char* schema;
    const char* document;
    bool passes;
    const char* error;
};

TEST(DocumentChecker, Table) {
    // Rows show that non-string entries in "required" are skipped and a "required" that is not an
    // array is ignored. A property absent from the document is not type-checked. Types "null" and
    // {} accept a number, the largest 64-bit unsigned value counts as an integer, and an array
    // schema loads and checks nothing beyond 'uid'.
    const std::vector<CheckCase> cases = {
        {"{}", "[1, 2]", false, "Document must be a JSON object"},
        {"{}", R"({"name": "x"})", false, "Document must have a string 'uid' field"},
        {"{}", R"({"uid": 5})", false, "Document must have a string 'uid' field"},
        {"{}", R"({"uid": "a"})", true, ""},
        {R"({"required": ["uid", "root_path", 3]})", R"({"uid": "a"})", false,
         "Missing required field: root_path"},
        {R"({"required": [3, "uid"]})", R"({"uid": "a"})", true, ""},
        {R"({"required": "root_path"})", R"({"uid": "a"})", true, ""},
        {R"({"properties": {"paths": {"type": "object"}}})", R"({"uid": "a", "paths": []})",
         false, "Field 'paths' should be of type object"},
        {R"({"properties": {"paths": {"type": "object"}}})", R"({"uid": "a", "paths": {}})", true,
         ""},
        {R"({"properties": {"n": {"type": "string"}}})", R"({"uid": "a", "n": 1})", false,
         "Field 'n' should be of type string"},
        {R"({"properties": {"n": {"type": "array"}}})", R"({"uid": "a", "n": [1]})", true, ""},
        {R"({"properties": {"n": {"type": "boolean"}}})", R"({"uid": "a", "n": 0})", false,
         "Field 'n' should be of type boolean"},
        {R"({"properties": {"n": {"type": "number"}}})", R"({"uid": "a", "n": 2.5})", true, ""},
        {R"({"properties": {"n": {"type": "number"}}})", R"({"uid": "a", "n": "2"})", false,
         "Field 'n' should be of type number"},
        {R"({"properties": {"n": {"type": "integer"}}})", R"({"uid": "a", "n": 2})", true, ""},
        {R"({"properties": {"n": {"type": "integer"}}})", R"({"uid": "a", "n": 18446744073709551615})",
         true, ""},
        {R"({"properties": {"n": {"type": "null"}}})", R"({"uid": "a", "n": 1})", true, ""},
        {R"({"properties": {"n": {"type": "number"}}})", R"({"uid": "a"})", true, ""},
        {R"({"properties": {"n": {}}})", R"({"uid": "a", "n": 1})", true, ""},
        {R"({"properties": {"uid": {"type": "string"}, "z": {"type": "string"}}})",
         R"({"uid": "a", "z": false})", false, "Field 'z' should be of type string"},
        {R"([1])", R"({"uid": "a"})", true, ""},
    };
    // One directory serves every row. Each row rewrites schema.json and loads it into a fresh
    // checker, so no rule carries over from an earlier row.
    TempDir dir;
    for (const auto& c : cases) {
        SchemaValidator checker;
        ASSERT_TRUE(checker.loadSchema(dir.write("schema.json", c.schema))) << c.schema;
        // The "untouched" sentinel shows that a passing validate leaves the error string as it
        // was.
        std::string error = "untouched";
        EXPECT_EQ(checker.validate(json(c.document), error), c.passes) << c.schema << " " << c.document;
        EXPECT_EQ(error, c.passes ? "untouched" : c.error) << c.schema << " " << c.document;
    }
}

// Without any load, validate fails with its own message rather than passing.
TEST(DocumentChecker, NothingLoaded) {
    SchemaValidator checker;
    EXPECT_FALSE(checker.isLoaded());
    std::string error;
    EXPECT_FALSE(checker.validate(json(R"({"uid": "a"})"), error));
    EXPECT_EQ(error, "No schema loaded for validation");
}

TEST(DocumentChecker, TypeThatIsNoTextIsReportedNotThrown) {
    TempDir dir;
    SchemaValidator checker;
    // "type" is given as an array, not a string. validate turns this into a failure prefixed
    // "Validation error: " with some detail, rather than letting it escape as an exception.
    ASSERT_TRUE(checker.loadSchema(dir.write("s.json", R"({"properties": {"n": {"type": ["number"]}}})")));
    std::string error;
    EXPECT_FALSE(checker.validate(json(R"({"uid": "a", "n": 1})"), error));
    EXPECT_EQ(error.rfind("Validation error: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Validation error: ").size());
}

TEST(DocumentChecker, FailedLoadsKeepTheEarlierSchema) {
    TempDir dir;
    SchemaValidator checker;
    const std::string good = dir.write("good.json", R"({"required": ["root_path"]})");
    const std::string bad = dir.write("bad.json", R"({"required": ["x"],})");
    // A leading comment line makes the file fail to load, just as the trailing comma in bad.json
    // does.
    const std::string commented = dir.write("commented.json", "// no comments\n{}");
    Logs logs;
    ASSERT_TRUE(checker.loadSchema(good));
    EXPECT_FALSE(checker.loadSchema(bad));
    EXPECT_FALSE(checker.loadSchema(commented));
    EXPECT_FALSE(checker.loadSchema((dir.path() / "missing.json").string()));
    const std::string out = logs.take();
    EXPECT_NE(out.find("Loaded JSON Schema from: " + good), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to parse schema file " + bad + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("Could not open schema file: " + (dir.path() / "missing.json").string()),
              std::string::npos)
        << out;
    // After three failed loads the checker is still loaded, and good.json's "root_path" rule still
    // decides the result.
    EXPECT_TRUE(checker.isLoaded());
    std::string error;
    EXPECT_FALSE(checker.validate(json(R"({"uid": "a"})"), error));
    EXPECT_EQ(error, "Missing required field: root_path");
}

// A failed first load leaves a fresh checker with no schema at all.
TEST(DocumentChecker, MissingFileLeavesNothingLoaded) {
    SchemaValidator checker;
    EXPECT_FALSE(checker.loadSchema("/nonexistent/kovra/schema.json"));
    EXPECT_FALSE(checker.isLoaded());
}

// "integer" used to accept any number; a value with a fraction is no integer.
TEST(DocumentCheckerMendedFaults, IntegerAcceptsOnlyIntegralNumbers) {
    TempDir dir;
    SchemaValidator checker;
    ASSERT_TRUE(checker.loadSchema(dir.write("s.json", R"({"properties": {"n": {"type": "integer"}}})")));
    // Integer status depends on the value, not the spelling: 2.0 and 1e3 pass, while 2.5 and -0.1
    // fail. Strings and booleans fail even when their text looks numeric.
    const std::vector<std::pair<const char*, bool>> values = {
        {"2", true},    {"-7", true},  {"2.0", true},  {"1e3", true},
        {"2.5", false}, {"-0.1", false}, {"\"2\"", false}, {"true", false},
    };
    for (const auto& [value, passes] : values) {
        std::string error;
        EXPECT_EQ(checker.validate(json(std::string(R"({"uid": "a", "n": )") + value + "}"), error),
                  passes)
            << value;
        if (!passes) {
            EXPECT_EQ(error, "Field 'n' should be of type integer") << value;
        }
    }
}

// Found by fuzzing: a number too large for a double made the JSON reader throw
// past loadSchema; it is a file that cannot be read, as a syntax error is.
TEST(DocumentCheckerFuzzFindings, NumberTooLargeForADoubleIsAFailedLoad) {
    loader_test::TempDir dir;
    SchemaValidator checker;
    const std::string good = dir.write("good.json", R"({"required": ["root_path"]})");
    // 1e400 is beyond the range of a double.
    const std::string huge = dir.write("huge.json", R"({"required": ["x"], "n": 1e400})");
    ASSERT_TRUE(checker.loadSchema(good));
    loader_test::Logs logs;
    // This is logged with the same "Failed to parse" message a syntax error gets, and good.json
    // stays in force.
    EXPECT_FALSE(checker.loadSchema(huge));
    const std::string out = logs.take();
    EXPECT_NE(out.find("Failed to parse schema file " + huge + ": "), std::string::npos) << out;
    std::string error;
    // The document is built directly, so this check does not depend on json() parsing.
    Json::Value document(Json::objectValue);
    document["uid"] = "a";
    EXPECT_FALSE(checker.validate(document, error));
    EXPECT_EQ(error, "Missing required field: root_path");
}

}  // namespace
