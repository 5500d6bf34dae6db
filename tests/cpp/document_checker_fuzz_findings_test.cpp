// Cases found by fuzzing the document checker.
#include <gtest/gtest.h>

#include <kovra/loader/document_checker.h>

#include "schema_loader_test_support.h"

using kovra::core::SchemaValidator;

// A number too large for a double made the JSON reader throw past loadSchema;
// it is a file that cannot be read, as a syntax error is.
TEST(DocumentCheckerFuzzFindings, NumberTooLargeForADoubleIsAFailedLoad) {
    loader_test::TempDir dir;
    SchemaValidator checker;
    const std::string good = dir.write("good.json", R"({"required": ["root_path"]})");
    const std::string huge = dir.write("huge.json", R"({"required": ["x"], "n": 1e400})");
    ASSERT_TRUE(checker.loadSchema(good));
    loader_test::Logs logs;
    EXPECT_FALSE(checker.loadSchema(huge));
    const std::string out = logs.take();
    EXPECT_NE(out.find("Failed to parse schema file " + huge + ": "), std::string::npos) << out;
    std::string error;
    Json::Value document(Json::objectValue);
    document["uid"] = "a";
    EXPECT_FALSE(checker.validate(document, error));
    EXPECT_EQ(error, "Missing required field: root_path");
}
