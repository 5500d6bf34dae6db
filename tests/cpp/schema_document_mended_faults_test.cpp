// A real number in a context filter is stored as its shortest text that reads
// back as the same number, so that a context holding that text matches.
#include <gtest/gtest.h>

#include <any>
#include <sstream>
#include <string>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/loader/json5.h>
#include <kovra/loader/schema_document.h>
#include <kovra/loader/schema_matching.h>

namespace {

Json::Value json5(const std::string& text) {
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Json5::parse(in, value, &errors, 100)) << text << ": " << errors;
    return value;
}

std::string filterValue(const std::string& written) {
    // The written literal is pasted into the JSON5 source as the only value of the first filter,
    // so "'0.1'" arrives as a string and "null" as a null, not as text.
    const auto info = kovra::core::parseSchemaInfo(json5("{uid: 'x', context_filters: [{v: " + written + "}]}"), "x");
    // Each filter value is expected to be held as a std::string; any_cast throws std::bad_any_cast
    // for any other type, and at() throws when the filter or key is absent.
    return std::any_cast<std::string>(info.context_filters.at(0).at("v"));
}

}  // namespace

TEST(RealContextFilterKeepsItsShortestText, Texts) {
    // Each pair is the literal as written and the text expected back; a real keeps a trailing ".0"
    // when whole, while the integer 1 gets none.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0.1", "0.1"},
        {"2.5", "2.5"},
        {"-0.25", "-0.25"},
        {"0.30000000000000004", "0.30000000000000004"},  // no shorter text reads back
        {"1.0", "1.0"},
        {"3.0", "3.0"},
        {"100.0", "100.0"},
        {"0.0", "0.0"},
        {"123.456", "123.456"},
        {"0.0001", "0.0001"},
        {"1e-5", "1e-05"},
        {"1e16", "10000000000000000.0"},
        {"1.5e17", "1.5e+17"},
        {"1e300", "1e+300"},
        // Other values as before.
        {"1", "1"},
        {"true", "true"},
        {"'0.1'", "0.1"},
        {"null", ""},
    };
    // The written literal is streamed into the failure message so a failing case names itself.
    for (const auto& [written, stored] : cases) EXPECT_EQ(filterValue(written), stored) << written;
}

TEST(RealContextFilterKeepsItsShortestText, MatchesTheContext) {
    kovra::core::Registry registry("real_context_filter");
    std::map<std::string, kovra::KovraSchemaInfo> infos;
    // The filter holds the real 0.1 while the context below holds the text "0.1", so exactly one
    // schema matches only if the stored text is "0.1".
    infos["x"] = kovra::core::parseSchemaInfo(json5("{uid: 'x', context_filters: [{v: 0.1}]}"), "x");
    const auto found = kovra::core::matchSchemas(registry, infos, std::nullopt, std::nullopt,
                                                 kovra::AnyMap{{"v", std::string("0.1")}});
    EXPECT_EQ(found.size(), 1u);
}
