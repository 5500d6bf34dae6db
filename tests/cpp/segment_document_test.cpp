// Segment documents: templates, patterns, flags, targets, children, switch
// cases and partitions.
#include <gtest/gtest.h>

#include <json5_text.h>

#include <kovra/loader/segment_document.h>

namespace {

using kovra::KovraSegment;
using kovra::SegmentFlags;
using kovra::TemplateTable;
using kovra::core::parseRootSegments;
using kovra::core::parseSegmentFromJson;
using Strings = std::vector<std::string>;

// Parses the JSON5 text and turns the resulting object into the table that segment parsing looks
// template names up in.
TemplateTable templates(const std::string& text) { return templateTable(json5(text)); }

// Every segment here is parsed under the name "s"; with the default empty table, any template name
// it gives finds nothing.
std::shared_ptr<KovraSegment> segment(const std::string& text, const TemplateTable& table = {}) {
    return parseSegmentFromJson("s", json5(text), table);
}

// Collects the names in list order, so comparisons check the order of children and partitions as
// well as which ones are there.
Strings names(const std::vector<std::shared_ptr<KovraSegment>>& segments) {
    Strings result;
    for (const auto& s : segments) result.push_back(s->name);
    return result;
}

// A null document still yields a segment: the name comes from the argument, and every other field
// keeps its empty or unset default.
TEST(SegmentDocument, NullDocumentGivesDefaults) {
    const auto s = parseSegmentFromJson("only", Json::Value(), {});
    EXPECT_EQ(s->name, "only");
    EXPECT_FALSE(s->pattern);
    EXPECT_EQ(s->flags, SegmentFlags::NONE);
    EXPECT_TRUE(s->parse.empty() && s->format.empty() && s->targets.empty() && s->branches.empty());
    EXPECT_TRUE(s->template_name.empty() && s->endpoint.empty());
    EXPECT_FALSE(s->partition_segmenter);
    EXPECT_FALSE(s->ordered_partitions);
}

// The segment's own values override the template's (pattern 'x' over 'y'). Fields it lacks come
// from the template (endpoint 'e', placeholder p). Object fields present on both sides merge, so
// targets a and b give two entries.
TEST(SegmentDocument, TemplatesAreTheBaseOfTheSegment) {
    const auto table = templates(R"({
        A: {pattern: 'y', endpoint: 'e', targets: {a: 'value'}, placeholders: {p: 'P'}},
        loopA: {template: 'loopB', flags: ['readonly']},
        loopB: {template: 'loopA', pattern: 'p'},
    })");
    auto s = segment("{template: 'A', pattern: 'x', targets: {b: {group: 1}}}", table);
    EXPECT_EQ(s->pattern, "x");
    EXPECT_EQ(s->endpoint, "e");
    EXPECT_EQ(s->template_name, "A");
    EXPECT_EQ(s->targets.size(), 2u);  // objects on both sides merge
    EXPECT_EQ(std::any_cast<std::string>(s->placeholders.at("p")), "P");

    // loopA and loopB name each other through their template keys. Reading still ends, and fields
    // from both are taken: the pattern 'p' from loopB and the readonly flag from loopA.
    // template_name keeps only the name the document gave.
    s = segment("{template: 'loopA'}", table);
    EXPECT_EQ(s->pattern, "p");
    EXPECT_EQ(s->flags, SegmentFlags::READONLY);
    EXPECT_EQ(s->template_name, "loopA");

    // A template name that is not in the table is still recorded, and the segment keeps its own
    // fields.
    s = segment("{template: 'missing', pattern: 'z'}", table);
    EXPECT_EQ(s->template_name, "missing");
    EXPECT_EQ(s->pattern, "z");
    // A template value that is not a string is ignored, leaving template_name empty.
    EXPECT_TRUE(segment("{template: 5}", table)->template_name.empty());

    // What the resolver does for a template value: a one-off segment from the template alone.
    s = parseSegmentFromJson("A", json5("{template: 'A'}"), table);
    // Neither the document nor the template gives a format. One format entry appears, and its
    // expressions name the template's single target a as '{a}'.
    EXPECT_EQ(s->pattern, "y");
    ASSERT_EQ(s->format.size(), 1u);
    EXPECT_EQ(std::any_cast<Strings>(s->format[0].at("expressions")), Strings{"{a}"});
}

// Template merging must leave the caller's document as it was; comparing it with the copy taken
// before parsing proves this.
TEST(SegmentDocument, DocumentIsNotChanged) {
    const auto table = templates("{A: {pattern: 'y', paths: {c: {}}}}");
    const Json::Value doc = json5("{template: 'A', paths: {d: {template: 'A'}}}");
    const Json::Value copy = doc;
    const auto s = parseSegmentFromJson("s", doc, table);
    EXPECT_EQ(doc, copy);
    // The template's child c and the document's child d both land in the default branch "", in key
    // order.
    EXPECT_EQ(names(s->branches.at("")), (Strings{"c", "d"}));
    // d names template A as well, so it gets its own copy of the template's child c.
    EXPECT_EQ(names(s->branches.at("").at(1)->branches.at("")), Strings{"c"});
}

// A list of options becomes a pattern: the entries, as text, joined with '|' inside one pair of
// parentheses. An empty list gives "()". Dots are not escaped, and numbers and booleans are
// written as text. The segment's own pattern wins over its options. Options that are not a list,
// or a pattern that is not a string, give no pattern.
TEST(SegmentDocument, PatternFromOptions) {
    const struct {
        const char* doc;
        std::optional<std::string> pattern;
    } cases[] = {
        {"{options: ['jpg', 'png']}", "(jpg|png)"},
        {"{options: ['jpg'], pattern: 'x'}", "x"},
        {"{options: []}", "()"},
        {"{options: ['a.b', 1, true]}", "(a.b|1|true)"},
        {"{options: 'jpg'}", std::nullopt},
        {"{pattern: 5}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(segment(c.doc)->pattern, c.pattern) << c.doc;
}

// Bits as the cases show them: deprecated 1, readonly 2, promote 4, omit 8, intermediate 16,
// fallback 64. Flag names match without regard to case, and duplicates collapse. 'has_partitions'
// and the number 1 in the list set nothing. A flags value that is not a list is ignored. The is_*
// keys, and 'deprecated', add their bit when the value is true or a non-zero number, and add
// nothing for 0 or null.
TEST(SegmentDocument, Flags) {
    const struct {
        const char* doc;
        int flags;
    } cases[] = {
        {"{flags: ['readonly', 'Readonly', 'has_partitions']}", 2},
        {"{flags: ['deprecated', 'promote', 'omit', 'intermediate', 'fallback', 1]}", 1 | 4 | 8 | 16 | 64},
        {"{flags: 'readonly'}", 0},
        {"{is_fallback: 1}", 64},
        {"{flags: ['omit'], deprecated: true, is_readonly: 0, is_intermediate: null}", 8 | 1},
        {"{is_deprecated: true, is_intermediate: 2, is_readonly: true}", 1 | 16 | 2},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(segment(c.doc)->flags), c.flags) << c.doc;
}

// A string target becomes the variable name. A number target yields only the default type
// "string". An integral group such as 2.0 is kept as the int 2, while 2.5 is dropped. A string
// group is kept as a group name.
TEST(SegmentDocument, Targets) {
    auto s = segment("{targets: {a: 'v', b: {group: 2, type: 'int'}, c: {group: 'name', is_array: true}, d: 5, e: {group: 2.0, variable: 'x'}, f: {group: 2.5}}}");
    ASSERT_EQ(s->targets.size(), 6u);
    EXPECT_EQ(s->targets.at("a").variable, "v");
    EXPECT_FALSE(s->targets.at("a").group);
    EXPECT_EQ(std::get<int>(*s->targets.at("b").group), 2);
    EXPECT_EQ(s->targets.at("b").type, "int");
    EXPECT_EQ(std::get<std::string>(*s->targets.at("c").group), "name");
    EXPECT_TRUE(s->targets.at("c").is_array);
    EXPECT_FALSE(s->targets.at("d").group || s->targets.at("d").variable);
    EXPECT_EQ(s->targets.at("d").type, "string");
    EXPECT_EQ(std::get<int>(*s->targets.at("e").group), 2);
    EXPECT_EQ(s->targets.at("e").variable, "x");
    EXPECT_FALSE(s->targets.at("f").group);

    // A lone 'target' key adds one target under that name, with the variable "value".
    s = segment("{target: 'shot'}");
    EXPECT_EQ(s->targets.at("shot").variable, "value");
    // 'target' is ignored whenever a 'targets' key is present, even when that key holds no object,
    // which leaves the targets empty.
    EXPECT_EQ(segment("{target: 'shot', targets: {seq: 'v'}}")->targets.count("shot"), 0u);
    EXPECT_TRUE(segment("{targets: 'x', target: 'shot'}")->targets.empty());
}

// Numbers in format_update_keys are kept as text ("2"). Placeholders that are not strings (q: 1)
// are dropped. ordered_partitions takes a number as true.
TEST(SegmentDocument, OtherFields) {
    const auto s = segment(R"({format_update_keys: ['a', 2], placeholders: {p: 'P', q: 1},
        partition_segmenter: 'kovra.segmenters.Query', ordered_partitions: 1, endpoint: 'e'})");
    EXPECT_EQ(s->format_update_keys, (Strings{"a", "2"}));
    EXPECT_EQ(s->placeholders.size(), 1u);
    EXPECT_EQ(s->partition_segmenter, "kovra.segmenters.Query");
    EXPECT_TRUE(s->ordered_partitions);
    EXPECT_EQ(s->endpoint, "e");
    // Scalars of the wrong type in these fields are skipped quietly; a container of the wrong type
    // throws instead, as WronglyTypedValuesRaise shows.
    EXPECT_TRUE(segment("{endpoint: 5, partition_segmenter: 1, placeholders: 'x'}")->endpoint.empty());
}

TEST(SegmentDocument, ChildrenSwitchCasesAndPartitions) {
    // Children come out in key order, so 'A' sorts before 'b'. An empty paths object adds no
    // branch entry at all.
    auto s = segment("{paths: {b: {}, A: {}}}");
    EXPECT_EQ(names(s->branches.at("")), (Strings{"A", "b"}));
    EXPECT_TRUE(segment("{paths: {}}")->branches.empty());

    // Each switch case is keyed by its value. A case with no value is keyed by its index as text
    // ("1"). A later case with the same value replaces the earlier one's children, so 'x' keeps
    // only d. A case without paths, like value 3, adds no branch. Endpoints given on a case go
    // into branch_endpoints under the same key.
    s = segment("{switch: [{value: 'x', paths: {c: {}}}, {paths: {}, endpoint: 'e'}, {value: 'x', paths: {d: {}}, endpoint: 'f'}, {value: 3}]}");
    EXPECT_EQ(names(s->branches.at("x")), Strings{"d"});
    EXPECT_TRUE(s->branches.at("1").empty());
    EXPECT_EQ(s->branches.count("3"), 0u);
    EXPECT_EQ(s->branch_endpoints, (std::map<std::string, std::string>{{"1", "e"}, {"x", "f"}}));

    // A case with the value '' replaces the default children from paths, and a null case is
    // skipped.
    s = segment("{paths: {a: {}}, switch: [{value: '', paths: {b: {}}}, null]}");
    EXPECT_EQ(names(s->branches.at("")), Strings{"b"});

    // Partition names come from 'name', with numbers written as text. A partition without a name
    // gets partition_<index>. Any list or object of partitions sets HAS_PARTITIONS, even an empty
    // one. An object of partitions is read in key order.
    s = segment("{partitions: [{name: 'p', pattern: 'x'}, {}, {name: 7}]}");
    EXPECT_EQ(names(s->partitions), (Strings{"p", "partition_1", "7"}));
    EXPECT_EQ(s->partitions[0]->pattern, "x");
    EXPECT_TRUE(kovra::hasFlag(s->flags, SegmentFlags::HAS_PARTITIONS));
    s = segment("{partitions: {z: {}, a: {}}}");
    EXPECT_EQ(names(s->partitions), (Strings{"a", "z"}));
    s = segment("{partitions: {}}");
    EXPECT_TRUE(s->partitions.empty());
    EXPECT_EQ(s->flags, SegmentFlags::HAS_PARTITIONS);
    EXPECT_EQ(segment("{partitions: 'x'}")->flags, SegmentFlags::NONE);
}

// Root segments follow the top-level keys in sorted order ("Assets" before "shots"). An array or a
// null document gives no roots.
TEST(SegmentDocument, RootSegmentsInMemberOrder) {
    const auto roots = parseRootSegments(json5("{shots: {paths: {sh: {}}}, Assets: {}}"), {});
    EXPECT_EQ(names(roots), (Strings{"Assets", "shots"}));
    EXPECT_TRUE(parseRootSegments(json5("[{}]"), {}).empty());
    EXPECT_TRUE(parseRootSegments(Json::Value(), {}).empty());
}

// Containers where a scalar or object is expected, and text where a boolean is expected, make the
// JSON conversion throw Json::LogicError, and parsing passes that on.
TEST(SegmentDocument, WronglyTypedValuesRaise) {
    for (const char* bad : {
             "{paths: {a: 'text'}}",
             "{paths: {a: [1]}}",
             "{switch: ['x']}",
             "{switch: [{paths: {a: 1}}]}",
             "{switch: [{value: [1]}]}",
             "{partitions: [3]}",
             "{partitions: [{name: {}}]}",
             "{partitions: {p: 'x'}}",
             "{options: [[1]]}",
             "{flags: [{}]}",
             "{format_update_keys: [[1]]}",
             "{targets: {a: {variable: []}}}",
             "{targets: {a: {type: {}}}}",
             "{targets: {a: {is_array: 'yes'}}}",
             "{deprecated: 'yes'}",
             "{is_deprecated: []}",
             "{is_intermediate: {}}",
             "{is_readonly: 'no'}",
             "{is_fallback: 'x'}",
             "{ordered_partitions: 'yes'}",
         })
        EXPECT_THROW(segment(bad), Json::LogicError) << bad;
    // A bad value several levels down still throws out of parseRootSegments.
    EXPECT_THROW(parseRootSegments(json5("{a: {paths: {b: {paths: {c: 5}}}}}"), {}), Json::LogicError);
}

// Templates that name themselves again below themselves would nest without
// end; they are refused with the template's name.
TEST(SegmentDocumentMendedFaults, SelfNestingTemplateIsRefused) {
    // Unlike loopA and loopB, which name each other at the same level, each of these templates
    // reaches itself again inside a child, a switch case or a partition. deep reaches itself two
    // levels down.
    const auto table = templates(R"({
        direct: {paths: {child: {template: 'direct'}}},
        viaSwitch: {switch: [{value: 'a', paths: {u: {template: 'viaPartition'}}}]},
        viaPartition: {partitions: [{template: 'viaSwitch'}]},
        deep: {paths: {x: {paths: {y: {template: 'deep', pattern: 'p'}}}}},
    })");
    const struct {
        const char* doc;
        const char* template_name;
    } cases[] = {
        {"{template: 'direct'}", "'direct'"},
        {"{template: 'direct', pattern: 'root'}", "'direct'"},
        {"{paths: {a: {template: 'direct'}}}", "'direct'"},
        {"{template: 'viaSwitch'}", "'viaSwitch'"},
        {"{template: 'viaPartition'}", "'viaPartition'"},
        {"{template: 'deep'}", "'deep'"},
    };
    // Accepting a case is a failure. A refusal must carry "Template '<name>'" for the template the
    // document named first, even when the cycle runs through a second template.
    for (const auto& c : cases) {
        try {
            segment(c.doc, table);
            ADD_FAILURE() << c.doc << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("Template ") + c.template_name),
                      std::string::npos)
                << c.doc << ": " << e.what();
        }
    }
    // The same refusal comes out of root parsing.
    EXPECT_THROW(parseRootSegments(json5("{r: {template: 'viaSwitch'}}"), table), std::runtime_error);
}

// One template may appear at several depths, and side by side, as long as it never reaches itself.
TEST(SegmentDocumentMendedFaults, FiniteNestingOfOneTemplateIsRead) {
    const auto table = templates(R"({
        version: {pattern: 'v\\d+', targets: {version: {group: 0}}},
        direct: {paths: {child: {template: 'direct'}}},
        pair: {paths: {a: {template: 'version'}, b: {template: 'version'}}},
    })");
    // The same template at several levels of the document, and side by side.
    auto s = segment("{template: 'version', paths: {sub: {template: 'version', paths: {v: {template: 'version'}}}}}", table);
    const auto& sub = s->branches.at("").at(0);
    EXPECT_EQ(sub->template_name, "version");
    EXPECT_EQ(sub->branches.at("").at(0)->pattern, "v\\d+");
    s = segment("{template: 'pair', paths: {c: {template: 'pair'}}}", table);
    // The template pair gives a and b, and the document adds c. c, itself a pair, gets its own a
    // and b.
    EXPECT_EQ(names(s->branches.at("")), (Strings{"a", "b", "c"}));
    EXPECT_EQ(names(s->branches.at("").at(2)->branches.at("")), (Strings{"a", "b"}));
    // The segment's own child wins over the template's self-nesting one.
    s = segment("{template: 'direct', paths: {child: {template: 'version'}}}", table);
    EXPECT_EQ(s->branches.at("").at(0)->template_name, "version");
}

}  // namespace
