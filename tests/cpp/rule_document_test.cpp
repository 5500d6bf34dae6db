// Parse and format rules of segment documents, and the default format rule.
#include <gtest/gtest.h>

#include <json5_text.h>

#include <kovra/loader/rule_document.h>
#include <kovra/loader/segment_document.h>

namespace {

using kovra::AnyMap;
using kovra::KovraSegment;
using Strings = std::vector<std::string>;

std::shared_ptr<KovraSegment> segment(const std::string& text) {
    // Parses relaxed JSON5 text as a segment named "s" with an empty third argument.
    return kovra::core::parseSegmentFromJson("s", json5(text), {});
}

// Returns nullopt when the rule has no "expressions" key, so a missing list can be told from an
// empty one; a value that is not a string vector makes any_cast throw.
std::optional<Strings> expressions(const AnyMap& rule) {
    auto it = rule.find("expressions");
    if (it == rule.end()) return std::nullopt;
    return std::any_cast<Strings>(it->second);
}

// Every rule carries "when" and "parsed"; "parsed" stays empty until schema building.
void expectRuleKeys(const AnyMap& rule, bool when_empty = true) {
    ASSERT_EQ(rule.count("when"), 1u);
    ASSERT_EQ(rule.count("parsed"), 1u);
    EXPECT_FALSE(rule.at("parsed").has_value());
    // By default "when" must be present yet hold no value.
    EXPECT_EQ(rule.at("when").has_value(), !when_empty);
}

TEST(ParseRuleDocument, ObjectRuleAddsSegmentTargetsWhenItHasNone) {
    // Only shot, n and m survive as rule targets: x is a bare number and y has no group. m's group
    // 1.0 is read as int 1, and m keeps neither a type nor an is_array that is false.
    const auto s = segment("{parse: {expression: '{value}', targets: {shot: 'value', n: {group: 2, type: 'int', is_array: true}, m: {group: 1.0, is_array: false}, x: 5, y: {type: 'int'}}}}");
    ASSERT_EQ(s->parse.size(), 1u);
    const AnyMap& rule = s->parse[0];
    expectRuleKeys(rule);
    EXPECT_EQ(expressions(rule), Strings{"{value}"});
    const auto& targets = std::any_cast<const AnyMap&>(rule.at("targets"));
    EXPECT_EQ(targets.size(), 3u);
    EXPECT_EQ(std::any_cast<std::string>(targets.at("shot")), "value");
    const auto& n = std::any_cast<const AnyMap&>(targets.at("n"));
    EXPECT_EQ(std::any_cast<int>(n.at("group")), 2);
    EXPECT_EQ(std::any_cast<std::string>(n.at("type")), "int");
    EXPECT_TRUE(std::any_cast<bool>(n.at("is_array")));
    const auto& m = std::any_cast<const AnyMap&>(targets.at("m"));
    EXPECT_EQ(std::any_cast<int>(m.at("group")), 1);
    EXPECT_EQ(m.count("type") + m.count("is_array"), 0u);

    // The segment declared no targets, so the rule's targets are copied onto it. m gets type
    // "string" and no variable, and the default format rule comes from shot, the one target whose
    // variable is "value".
    ASSERT_EQ(s->targets.size(), 3u);
    EXPECT_EQ(s->targets.at("shot").variable, "value");
    EXPECT_EQ(std::get<int>(*s->targets.at("n").group), 2);
    EXPECT_EQ(s->targets.at("n").type, "int");
    EXPECT_TRUE(s->targets.at("n").is_array);
    EXPECT_EQ(s->targets.at("m").type, "string");
    EXPECT_FALSE(s->targets.at("m").variable);
    ASSERT_EQ(s->format.size(), 1u);
    EXPECT_EQ(expressions(s->format[0]), Strings{"{shot}"});
}

TEST(ParseRuleDocument, SegmentLevelTargetsStayAsTheyAre) {
    // Because the segment has its own targets, the rule's targets are not copied: the segment
    // keeps only seq, and its default format is "{seq}".
    const auto s = segment("{targets: {seq: 'value'}, parse: {expression: '{value}', targets: {shot: 'value'}}}");
    ASSERT_EQ(s->targets.size(), 1u);
    EXPECT_EQ(s->targets.count("seq"), 1u);
    EXPECT_EQ(expressions(s->format[0]), Strings{"{seq}"});
    EXPECT_EQ(std::any_cast<const AnyMap&>(s->parse[0].at("targets")).count("shot"), 1u);
}

TEST(ParseRuleDocument, TargetKeyAlwaysSetsASegmentTarget) {
    // Both "target" keys add a segment target with variable "value". The format rule names "name",
    // which comes first in key order. The rule itself keeps neither "targets" nor "expressions".
    const auto s = segment("{target: 'other', parse: {target: 'name'}}");
    ASSERT_EQ(s->targets.size(), 2u);
    EXPECT_EQ(s->targets.at("name").variable, "value");
    EXPECT_EQ(s->targets.at("other").variable, "value");
    EXPECT_EQ(expressions(s->format[0]), Strings{"{name}"});
    EXPECT_EQ(s->parse[0].count("targets"), 0u);
    EXPECT_EQ(s->parse[0].count("expressions"), 0u);

    // A rule "target" is not read beside rule "targets".
    const auto both = segment("{parse: {target: 'name', targets: 'not an object'}}");
    // When "targets" is not an object, the segment gains no targets at all, not even from
    // "target".
    EXPECT_TRUE(both->targets.empty());
}

TEST(ParseRuleDocument, ExpressionForms) {
    // A list in "expressions" wins over "expression", and its numbers become text. A text
    // "expressions" falls back to "expression", a number in "expression" gives no list, and a
    // plain text parse value gives no rule.
    EXPECT_EQ(expressions(segment("{parse: {expressions: ['a', 1], expression: 'b'}}")->parse[0]),
              (Strings{"a", "1"}));
    EXPECT_EQ(expressions(segment("{parse: {expressions: 'a', expression: 'b'}}")->parse[0]), Strings{"b"});
    EXPECT_FALSE(expressions(segment("{parse: {expression: 5}}")->parse[0]));
    EXPECT_TRUE(segment("{parse: 'text'}")->parse.empty());
}

TEST(ParseRuleDocument, ArrayRules) {
    const auto s = segment("{parse: [{expressions: ['a', 'b']}, 7, {expression: 3, targets: {k: {group: 1}}, target: 't'}, {expressions: 'x'}, {expressions: {}}]}");
    // Each array element becomes a rule. The bare 7 gives a rule holding only "when" and "parsed",
    // expression 3 is read as "3", and a text or object in "expressions" gives an empty list.
    ASSERT_EQ(s->parse.size(), 5u);
    EXPECT_EQ(expressions(s->parse[0]), (Strings{"a", "b"}));
    EXPECT_EQ(s->parse[1].size(), 2u);
    expectRuleKeys(s->parse[1]);
    EXPECT_EQ(expressions(s->parse[2]), Strings{"3"});
    EXPECT_EQ(std::any_cast<const AnyMap&>(s->parse[2].at("targets")).count("k"), 1u);
    EXPECT_EQ(expressions(s->parse[3]), Strings{});
    EXPECT_EQ(expressions(s->parse[4]), Strings{});
    // The array form gives the segment no targets.
    EXPECT_TRUE(s->targets.empty());
}

TEST(ParseRuleDocument, WronglyTypedValuesRaise) {
    // Each throws: a text group, a group beyond int range, a non-bool is_array, a nested list, a
    // map of expressions, and a list in "expression".
    for (const char* bad : {
             "{parse: {targets: {n: {group: 'id'}}}}",
             "{parse: {targets: {n: {group: 4294967296}}}}",
             "{parse: {targets: {n: {group: 1, is_array: 'yes'}}}}",
             "{parse: {expressions: [['a']]}}",
             "{parse: [{expressions: {a: 'x'}}]}",
             "{parse: [{expression: ['a']}]}",
         })
        EXPECT_THROW(segment(bad), Json::LogicError) << bad;
    // As a segment-level target the same description names a group.
    const auto s = segment("{targets: {n: {group: 'id'}}}");
    // Here the group variant holds the text alternative.
    EXPECT_EQ(std::get<std::string>(*s->targets.at("n").group), "id");
}

TEST(FormatRuleDocument, Forms) {
    const struct {
        const char* doc;
        // One entry per expected format rule, in order; nullopt marks a rule with no "expressions"
        // key.
        std::vector<std::optional<Strings>> rules;
    } cases[] = {
        {"{format: '{a}_{b}'}", {Strings{"{a}_{b}"}}},
        {"{format: ['{a}', '{b}']}", {Strings{"{a}", "{b}"}}},
        {"{format: []}", {Strings{}}},
        {"{format: {expressions: ['{a}', 2], when: {key: 'a'}}}", {Strings{"{a}", "2"}}},
        {"{format: {expression: '{a}'}}", {Strings{"{a}"}}},
        {"{format: {expression: 5}, pattern: 'p'}", {std::nullopt}},
        {"{format: [{expressions: ['{b}']}, '{c}', 5, {expression: '{d}'}]}", {std::nullopt, Strings{"{d}"}}},
        {"{format: 5, pattern: 'main'}", {Strings{"main"}}},
        {"{format: null}", {}},
    };
    // An array of texts makes one rule, while an array holding objects makes a rule of each object
    // and drops texts and numbers. A numeric format falls back to a plain pattern, and null gives
    // no rule.
    for (const auto& c : cases) {
        const auto s = segment(c.doc);
        ASSERT_EQ(s->format.size(), c.rules.size()) << c.doc;
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            EXPECT_EQ(expressions(s->format[i]), c.rules[i]) << c.doc << " rule " << i;
            expectRuleKeys(s->format[i]);
        }
    }
}

TEST(FormatRuleDocument, Conditions) {
    // "key" becomes a one-item "keys" list that replaces "keys", and exists 0 reads as false. The
    // text '{c}' makes no rule, so six elements give five rules, and when 'x' leaves "when"
    // without a value.
    const auto s = segment("{format: [{expression: '{a}', when: {key: 'a', keys: ['x'], exists: true}}, {expressions: ['{b}']}, '{c}', {expression: '{d}', when: {keys: ['d', 1], exists: 0}}, {expression: '{e}', when: {}}, {expression: '{f}', when: 'x'}]}");
    ASSERT_EQ(s->format.size(), 5u);
    const auto& first = std::any_cast<const AnyMap&>(s->format[0].at("when"));
    EXPECT_EQ(std::any_cast<Strings>(first.at("keys")), Strings{"a"});
    EXPECT_TRUE(std::any_cast<bool>(first.at("exists")));
    EXPECT_FALSE(expressions(s->format[1]));
    expectRuleKeys(s->format[1]);
    const auto& fourth = std::any_cast<const AnyMap&>(s->format[2].at("when"));
    EXPECT_EQ(std::any_cast<Strings>(fourth.at("keys")), (Strings{"d", "1"}));
    EXPECT_FALSE(std::any_cast<bool>(fourth.at("exists")));
    EXPECT_TRUE(std::any_cast<const AnyMap&>(s->format[3].at("when")).empty());
    expectRuleKeys(s->format[4]);

    // Each throws: a text exists, a nested list in keys, and an object inside expressions.
    for (const char* bad : {"{format: [{when: {exists: 'yes'}}, 1]}", "{format: [{when: {keys: [[1]]}}, 1]}",
                            "{format: {expressions: [{}]}}"})
        EXPECT_THROW(segment(bad), Json::LogicError) << bad;
}

TEST(DefaultFormatRule, FromValueTargetOrPlainPattern) {
    const struct {
        const char* doc;
        // nullopt means the segment must end up with no format rule.
        std::optional<std::string> rule;
    } cases[] = {
        {"{pattern: 'main'}", "main"},
        {"{pattern: 'v\\\\d+'}", std::nullopt},
        {"{pattern: 'a-b'}", "a-b"},
        {"{pattern: ''}", ""},
        {"{pattern: 'a.b'}", std::nullopt},
        {"{options: ['a', 'b']}", std::nullopt},
        {"{}", std::nullopt},
        {"{targets: {b: 'value', a: 'value'}}", "{a}"},
        {"{targets: {a: 'other', b: 'value'}, pattern: 'p'}", "{b}"},
        {"{targets: {a: {group: 1}}, pattern: 'p'}", "p"},
    };
    // With no format given, the rule comes from the first target in key order whose variable is
    // "value". Otherwise it comes from a pattern free of regex special characters, kept as literal
    // text, so 'a-b' and '' qualify while 'a.b' and 'v\\d+' do not. Options alone give nothing.
    for (const auto& c : cases) {
        const auto s = segment(c.doc);
        if (!c.rule) {
            EXPECT_TRUE(s->format.empty()) << c.doc;
            continue;
        }
        ASSERT_EQ(s->format.size(), 1u) << c.doc;
        EXPECT_EQ(expressions(s->format[0]), Strings{*c.rule}) << c.doc;
        expectRuleKeys(s->format[0]);
    }
    // The string is built from a C string, so only the listed characters are tried. Each one
    // appended to "ab" keeps addDefaultFormatRule, called directly on a bare segment, from adding
    // a rule.
    for (char special : std::string("()[]{}+*?|^$\\.")) {
        KovraSegment plain;
        plain.pattern = std::string("ab") + special;
        kovra::core::addDefaultFormatRule(plain);
        EXPECT_TRUE(plain.format.empty()) << special;
    }
}

}  // namespace
