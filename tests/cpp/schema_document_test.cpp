// Schema metadata and configuration read from a schema document.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json5_text.h>

#include <kovra/core/registry.h>
#include <kovra/loader/endpoints.h>
#include <kovra/loader/parent_links.h>
#include <kovra/loader/schema_document.h>
#include <kovra/loader/schema_matching.h>
#include <kovra/loader/segment_document.h>

namespace {

using kovra::AnyMap;
using kovra::core::jsonObjectToAnyMap;
using kovra::core::parseConfig;
using kovra::core::parseSchemaInfo;

// Every case is read as if from the same schema path, which is copied to info.path even for an
// empty document.
kovra::KovraSchemaInfo info(const std::string& text) {
    return parseSchemaInfo(json5(text), "/schemas/s.kovra");
}

TEST(SchemaInfoDocument, ScalarFieldsAsText) {
    const auto full = info("{uid: 'show', root_path: '/mnt', pattern: '^/mnt', segmenter: 'fs'}");
    EXPECT_EQ(full.path, "/schemas/s.kovra");
    EXPECT_EQ(full.uid, "show");
    EXPECT_EQ(full.root_path, "/mnt");
    EXPECT_EQ(full.path_pattern, "^/mnt");
    EXPECT_EQ(full.segmenter_uid, "fs");
    EXPECT_FALSE(full.extends);
    EXPECT_TRUE(full.endpoints.empty());

    // Scalar uids become text: 12 gives "12", the real 3.0 keeps its ".0", true gives "true" and
    // null gives an empty uid.
    EXPECT_EQ(info("{uid: 12}").uid, "12");
    EXPECT_EQ(info("{uid: 2.5}").uid, "2.5");
    EXPECT_EQ(info("{uid: 3.0}").uid, "3.0");
    EXPECT_EQ(info("{uid: true}").uid, "true");
    EXPECT_EQ(info("{uid: null}").uid, "");
    EXPECT_EQ(info("{uid: 'x'}").path_pattern, "");
    EXPECT_EQ(info("{}").path, "/schemas/s.kovra");
    // An array or object where text is expected throws Json::LogicError instead of being skipped.
    for (const char* bad : {"{uid: [1]}", "{root_path: {}}", "{pattern: []}", "{segmenter: {a: 1}}"})
        EXPECT_THROW(info(bad), Json::LogicError) << bad;
}

TEST(SchemaInfoDocument, ParentFromExtendsOrInherits) {
    // An extends that is a string wins over inherits; a non-string extends is ignored and inherits
    // is used, and with neither a string the parent stays empty.
    const struct {
        const char* doc;
        std::optional<std::string> extends;
    } cases[] = {
        {"{inherits: 'base'}", "base"},
        {"{extends: 5, inherits: 'base'}", "base"},
        {"{extends: 'a', inherits: 'b'}", "a"},
        {"{extends: 'a'}", "a"},
        {"{extends: 5}", std::nullopt},
        {"{inherits: null}", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(info(c.doc).extends, c.extends) << c.doc;
}

TEST(SchemaInfoDocument, FunctorsAliasesAndFilters) {
    // An entry counts only when it is a string or an object with a uid; objects with only a name,
    // bare numbers and null are dropped, and the numeric uid 4 becomes "4".
    EXPECT_EQ(info("{functors: ['a', {uid: 'b'}, {name: 'c'}, 3, null, {uid: 4}]}").functor_uids,
              (std::vector<std::string>{"a", "b", "4"}));
    // A functors value that is not an array gives an empty list, not an error.
    EXPECT_TRUE(info("{functors: 'a'}").functor_uids.empty());
    EXPECT_THROW(info("{functors: [{uid: ['b']}]}"), Json::LogicError);

    // Alias values are turned into text and the map is ordered by key, so "B" sorts before "x" in
    // byte order.
    EXPECT_EQ(info("{aliases: {x: 1, B: 'kovra.b'}}").functor_aliases,
              (std::map<std::string, std::string>{{"B", "kovra.b"}, {"x", "1"}}));
    // An aliases value that is not an object is ignored, but an array as an alias value throws.
    EXPECT_TRUE(info("{aliases: ['x']}").functor_aliases.empty());
    EXPECT_THROW(info("{aliases: {x: ['y']}}"), Json::LogicError);

    // Each filter value becomes text; a null entry and an empty object each still take a slot as
    // an empty map, which keeps the count at 3.
    const auto filters = info("{context_filters: [{k: 1, j: true, s: 'v'}, null, {}]}").context_filters;
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(filters[0].at("k")), "1");
    EXPECT_EQ(std::any_cast<std::string>(filters[0].at("j")), "true");
    EXPECT_EQ(std::any_cast<std::string>(filters[0].at("s")), "v");
    EXPECT_TRUE(filters[1].empty());
    EXPECT_TRUE(filters[2].empty());
    // A context_filters value that is not an array yields no filters.
    EXPECT_TRUE(info("{context_filters: {k: 1}}").context_filters.empty());
    // Inside the array only objects and null are accepted; a string, number or array element
    // throws, as does an array held inside a filter.
    for (const char* bad : {"{context_filters: ['s']}", "{context_filters: [3]}",
                            "{context_filters: [[1]]}", "{context_filters: [{k: [1]}]}"})
        EXPECT_THROW(info(bad), Json::LogicError) << bad;
}

TEST(ConfigDocument, FlagAndDefaults) {
    // An array or null document falls back to the defaults: not case sensitive and no variables.
    EXPECT_FALSE(parseConfig(json5("[]")).case_sensitive);
    EXPECT_TRUE(parseConfig(json5("[]")).global_variables.empty());
    EXPECT_FALSE(parseConfig(json5("null")).case_sensitive);
    // case_sensitive is taken from a number or boolean by its truth (1 is true, 0.0 false) and
    // null reads as false; a string or array throws.
    EXPECT_TRUE(parseConfig(json5("{case_sensitive: 1}")).case_sensitive);
    EXPECT_TRUE(parseConfig(json5("{case_sensitive: true}")).case_sensitive);
    EXPECT_FALSE(parseConfig(json5("{case_sensitive: 0.0}")).case_sensitive);
    EXPECT_FALSE(parseConfig(json5("{case_sensitive: null}")).case_sensitive);
    EXPECT_THROW(parseConfig(json5("{case_sensitive: 'yes'}")), Json::LogicError);
    EXPECT_THROW(parseConfig(json5("{case_sensitive: []}")), Json::LogicError);
}

TEST(ConfigDocument, VariablesConvertByType) {
    const auto config = parseConfig(json5(R"({
        variables: {a: 1.0, b: 2147483648, c: 2.5, d: [1, 'x', null, ['y'], 'z'], e: null,
                    f: {g: 'h', i: {j: -2147483648}}, k: 1e3, l: true, m: 's', n: [1, 2]},
        functor_variables: {'kovra.functors.Lexicon': {lexicon: {shot: ['sh']}}, other: 5},
        placeholder_variables: 'not an object',
        ignored: 1,
    })"));
    const AnyMap& v = config.global_variables;
    // A whole real that fits an int is stored as int, so 1.0 gives 1 and 1e3 gives 1000, while
    // 2147483648 is past the int range and stays a double.
    EXPECT_EQ(std::any_cast<int>(v.at("a")), 1);
    EXPECT_EQ(std::any_cast<double>(v.at("b")), 2147483648.0);
    EXPECT_EQ(std::any_cast<double>(v.at("c")), 2.5);
    // Arrays keep only their string elements, dropping numbers, null and nested arrays; an array
    // with no strings, like n, still yields an empty vector.
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(v.at("d")), (std::vector<std::string>{"x", "z"}));
    // A null variable is left out of the map altogether.
    EXPECT_EQ(v.count("e"), 0u);
    const auto& f = std::any_cast<const AnyMap&>(v.at("f"));
    EXPECT_EQ(std::any_cast<std::string>(f.at("g")), "h");
    // Objects nest as AnyMap values at any depth, and -2147483648 is the lowest int so it converts
    // to int.
    EXPECT_EQ(std::any_cast<int>(std::any_cast<const AnyMap&>(f.at("i")).at("j")), -2147483648);
    EXPECT_EQ(std::any_cast<int>(v.at("k")), 1000);
    EXPECT_EQ(std::any_cast<bool>(v.at("l")), true);
    EXPECT_EQ(std::any_cast<std::string>(v.at("m")), "s");
    EXPECT_TRUE(std::any_cast<std::vector<std::string>>(v.at("n")).empty());

    // Functor variables convert the same way, so the number under other becomes an int; a
    // placeholder_variables that is not an object gives an empty map, and the unknown top-level
    // key is passed over.
    const auto& lexicon = std::any_cast<const AnyMap&>(config.functor_variables.at("kovra.functors.Lexicon"));
    EXPECT_EQ(lexicon.count("lexicon"), 1u);
    EXPECT_EQ(std::any_cast<int>(config.functor_variables.at("other")), 5);
    EXPECT_TRUE(config.placeholder_variables.empty());
}

TEST(ConfigDocument, ObjectConversionKeepsNoFileOrder) {
    // The result is ordered by key bytes, "B" then "a" then "b", not by file order.
    const AnyMap map = jsonObjectToAnyMap(json5("{b: 1, a: 2, B: 3}"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
    // A document that is not an object converts to an empty map.
    EXPECT_TRUE(jsonObjectToAnyMap(json5("[1]")).empty());
}

}  // namespace

namespace {

// A whole schema file read with the public functions: metadata, configuration,
// templates and the segment tree with its endpoints.
TEST(SchemaDocumentEndToEnd, SchemaTextToRecords) {
    const Json::Value doc = json5(R"(
        // A small show layout.
        {
          uid: 'show',
          root_path: '/mnt/show',
          segmenter: 'kovra.segmenters.FilesystemSegmenter',
          functors: ['kovra.functors.Lower'],
          aliases: {lower: 'kovra.functors.Lower'},
          config: {case_sensitive: true, variables: {padding: 4}},
          templates: {
            shot: {pattern: 'sh\\d{4}', target: 'shot', endpoint: 'shot'},
          },
          paths: {
            sequences: {
              pattern: 'seq',
              paths: {
                seq: {pattern: '[a-z]+\\d+', parse: {expression: '$lower({value})', targets: {sequence: 'value'}},
                      paths: {sh: {template: 'shot'}}},
              },
            },
          },
        })");
    const auto info = parseSchemaInfo(doc, "/schemas/show.kovra");
    EXPECT_EQ(info.uid, "show");
    EXPECT_EQ(info.functor_aliases.at("lower"), "kovra.functors.Lower");
    // parseConfig is handed the config sub-object, not the whole schema document.
    const auto config = parseConfig(doc["config"]);
    EXPECT_TRUE(config.case_sensitive);
    EXPECT_EQ(std::any_cast<int>(config.global_variables.at("padding")), 4);

    // The template table is built first so that the sh segment's template: 'shot' can be looked up
    // while the root segments are parsed.
    const kovra::TemplateTable templates = templateTable(doc["templates"]);
    auto roots = kovra::core::parseRootSegments(doc["paths"], templates);
    // The checks below read the segment tree only after this cascade step has run over it.
    kovra::core::applyCascadeUpdates(roots, nullptr);
    ASSERT_EQ(roots.size(), 1u);
    // Both seq and sh are reached through the branch list stored under the empty key.
    const auto& seq = roots[0]->branches.at("")[0];
    EXPECT_EQ(seq->targets.at("sequence").variable, "value");
    const auto& shot = seq->branches.at("")[0];
    EXPECT_EQ(shot->pattern, "sh\\d{4}");
    EXPECT_EQ(shot->template_name, "shot");
    // parent is a weak pointer back up the tree; locking it yields the same shared pointer as seq.
    EXPECT_EQ(shot->parent.lock(), seq);
    // The shot template gives a target of shot and no format, and the segment's first format rule
    // is the single expression "{shot}".
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(shot->format[0].at("expressions")),
              std::vector<std::string>{"{shot}"});
    // The shot endpoint maps to the dotted chain of segment names from the root: sequences, then
    // seq, then sh.
    EXPECT_EQ(kovra::core::extractEndpoints(roots, "").at("shot"),
              std::vector<std::string>{"sequences.seq.sh"});
}

// A real number in a context filter is stored as its shortest text that reads
// back as the same number, so that a context holding that text matches.
std::string filterValue(const std::string& written) {
    // Each literal is placed as the value of the first context filter and read back as the text
    // stored for it.
    const auto info = kovra::core::parseSchemaInfo(json5("{uid: 'x', context_filters: [{v: " + written + "}]}"), "x");
    return std::any_cast<std::string>(info.context_filters.at(0).at("v"));
}

TEST(RealContextFilterKeepsItsShortestText, Texts) {
    // Past the fixed-point range the exponent form is used with a sign and at least two digits:
    // 1e-5 gives "1e-05" and 1.5e17 gives "1.5e+17", but 1e16 is still written out in full with
    // ".0".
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
    // The written literal goes into the failure message to identify the case.
    for (const auto& [written, stored] : cases) EXPECT_EQ(filterValue(written), stored) << written;
}

TEST(RealContextFilterKeepsItsShortestText, MatchesTheContext) {
    // The registry is named for this test, so the match runs against its own registry.
    kovra::core::Registry registry("real_context_filter");
    std::map<std::string, kovra::KovraSchemaInfo> infos;
    // The filter is the real 0.1 and the context the text "0.1"; a match of exactly one schema
    // means the two agree.
    infos["x"] = kovra::core::parseSchemaInfo(json5("{uid: 'x', context_filters: [{v: 0.1}]}"), "x");
    const auto found = kovra::core::matchSchemas(registry, infos, std::nullopt, std::nullopt,
                                                 kovra::AnyMap{{"v", std::string("0.1")}});
    EXPECT_EQ(found.size(), 1u);
}

}  // namespace
