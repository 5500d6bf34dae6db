/*
 * Tests how an override key picks its targets in a parsed segment tree, and how each cascade mode
 * merges an override document into a target. Each test parses JSON5 text with parseRootSegments,
 * collects targets with findOverrideTargets, applies the override with applyOverride, and then
 * checks fields, flags and branches of the result. The addressing tests query one shared tree
 * through targetPaths. The merge tests go through applied, which wraps a single segment as the
 * root "t" and expects exactly one target. The last group checks that an update which changes only
 * the pattern also renews the default format rule.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kovra/loader/json5.h>
#include <kovra/loader/segment_document.h>

#include "../../loader/segment_overrides.h"
#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using kovra::KovraSegment;
using kovra::SegmentFlags;
using kovra::core::applyOverride;
using kovra::core::findOverrideTargets;
using Segments = std::vector<std::shared_ptr<KovraSegment>>;

Json::Value json5(const std::string& text) {
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Json5::parse(in, value, &errors, 100)) << text << ": " << errors;
    return value;
}

// show > seq > shot; shot switches on anim (a task with the endpoint
// anim_task) and fx (another task).
Segments showTree() {
    // The 'sh\\\\d+' in the C++ literal reaches JSON5 as 'sh\\d+' and parses to the regex sh\d+.
    // The fx case gives no endpoint, so its task can be reached only by path.
    return kovra::core::parseRootSegments(
        json5("{show: {paths: {seq: {paths: {shot: {pattern: 'sh\\\\d+', switch: ["
              "  {value: 'anim', paths: {task: {endpoint: 'anim_task'}}, endpoint: 'anim_end'},"
              "  {value: 'fx', paths: {task: {}}}]}}}}}}"),
        {});
}

// Each target is rendered as its dotted path, with "@" and the endpoint appended when the segment
// declares one. This keeps the two task segments apart: show.seq.shot.task@anim_task and
// show.seq.shot.task.
std::vector<std::string> targetPaths(Segments& roots, const std::string& key) {
    std::vector<std::string> paths;
    for (const auto& candidate : findOverrideTargets(roots, key))
        paths.push_back(candidate.path +
                        (candidate.segment->endpoint.empty() ? "" : "@" + candidate.segment->endpoint));
    return paths;
}

TEST(SchemaOverrides, Addressing) {
    // The expected lists fix both matching and order, and order is tree order with the anim case
    // before fx. A dotted key is anchored at a root, so "seq.shot" finds nothing. "*" alone
    // matches every segment, while "show.*" matches only the next level. A bare endpoint name such
    // as anim_task matches by endpoint. "shot.task" finds nothing because task exists only under
    // switch cases. "**.shot=anim" also finds nothing, while "**.shot=" finds shot itself.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"show.seq.shot", {"show.seq.shot"}},
        {"seq.shot", {}},
        {"**.seq.shot", {"show.seq.shot"}},
        {"*.shot", {"show.seq.shot"}},
        {"anim_task", {"show.seq.shot.task@anim_task"}},
        {"shot=anim.task", {"show.seq.shot.task@anim_task"}},
        {"shot=fx.task", {"show.seq.shot.task"}},
        {"shot.task", {}},
        {"**.task", {"show.seq.shot.task@anim_task", "show.seq.shot.task"}},
        {"**.shot=anim", {}},
        {"**.shot=", {"show.seq.shot"}},
        {"**", {"show", "show.seq", "show.seq.shot", "show.seq.shot.task@anim_task",
                "show.seq.shot.task"}},
        {"show.*", {"show.seq"}},
        {"*", {"show", "show.seq", "show.seq.shot", "show.seq.shot.task@anim_task",
               "show.seq.shot.task"}},
        {"show.**.task", {"show.seq.shot.task@anim_task", "show.seq.shot.task"}},
        {"show", {"show"}},
        // The empty key names no path; as an endpoint it is every segment
        // that declares none.
        {"", {"show", "show.seq", "show.seq.shot", "show.seq.shot.task"}},
        {"show.seq.shot.task", {"show.seq.shot.task@anim_task", "show.seq.shot.task"}},
    };
    Segments roots = showTree();
    // Every key is run against the same roots, so the lookups must not change the tree.
    for (const auto& [key, expected] : cases) EXPECT_EQ(targetPaths(roots, key), expected) << key;
}

// Partitions count as children of asset. They are found with no case after asset and with the
// empty case "asset=", but not with a named case.
TEST(SchemaOverrides, PartitionsAreAddressedWithoutABranchKey) {
    Segments roots = kovra::core::parseRootSegments(
        json5("{asset: {partitions: [{name: 'kind'}, {name: 'variant'}]}}"), {});
    EXPECT_EQ(targetPaths(roots, "asset.kind"), std::vector<std::string>{"asset.kind"});
    EXPECT_EQ(targetPaths(roots, "asset=.variant"), std::vector<std::string>{"asset.variant"});
    EXPECT_EQ(targetPaths(roots, "**.variant"), std::vector<std::string>{"asset.variant"});
}

// The target is wrapped as the single root "t", so looking up the key "t" should give one target.
// If no target is found, the EXPECT fails and targets.at(0) then throws std::out_of_range. The
// same templates table is passed to both parsing and applying.
std::shared_ptr<KovraSegment> applied(const std::string& override_text, const std::string& target_doc,
                                      const kovra::TemplateTable& templates = {}) {
    Segments roots = kovra::core::parseRootSegments(json5("{t: " + target_doc + "}"), templates);
    auto targets = findOverrideTargets(roots, "t");
    EXPECT_EQ(targets.size(), 1u);
    applyOverride(json5(override_text), targets.at(0), templates);
    return roots.at(0);
}

TEST(SchemaOverrides, UpdateCopiesOnlyTheKeysItHolds) {
    const std::string target =
        "{pattern: 'old', endpoint: 'e', flags: ['deprecated'], targets: {a: 'value'},"
        " paths: {child: {}}, template: 'tt'}";
    // Flags are merged, not replaced: DEPRECATED from the document stays next to READONLY from the
    // override. The key deprecated: false does not clear that flag.
    auto segment = applied("{flags: ['readonly'], deprecated: false}", target);
    EXPECT_EQ(segment->pattern, "old");
    EXPECT_EQ(segment->endpoint, "e");
    EXPECT_EQ(segment->flags, SegmentFlags::DEPRECATED | SegmentFlags::READONLY);
    EXPECT_EQ(segment->template_name, "tt");
    // Children given under paths are stored in the branch keyed by the empty string.
    EXPECT_EQ(segment->branches.at("").size(), 1u);

    // Each applied call parses the target again, so this starts from the original document.
    // Neither document lists readonly, yet READONLY is expected after the pattern becomes '(?!)'.
    segment = applied("{pattern: '(?!)'}", target);
    EXPECT_EQ(segment->pattern, "(?!)");
    EXPECT_TRUE(kovra::hasFlag(segment->flags, SegmentFlags::READONLY));

    // The override's target replaces the whole targets map, which is why "a" is gone. Its endpoint
    // overwrites the old one.
    segment = applied("{target: 'shot', endpoint: 'new', placeholders: {p: 'x'}}", target);
    ASSERT_EQ(segment->targets.count("shot"), 1u);
    EXPECT_EQ(segment->targets.count("a"), 0u);
    EXPECT_EQ(segment->endpoint, "new");

    // A template named by an update override changes nothing by itself.
    kovra::TemplateTable templates;
    templates["t2"]["pattern"] = Json::Value("from_template");
    segment = applied("{template: 't2'}", target, templates);
    EXPECT_EQ(segment->pattern, "old");
    EXPECT_EQ(segment->template_name, "tt");

    // Unknown modes, in any case but the exact ones, update.
    segment = applied("{cascade: 'Update', pattern: 'p'}", target);
    EXPECT_EQ(segment->pattern, "p");
    EXPECT_EQ(segment->endpoint, "e");
    segment = applied("{cascade: 'Replace', pattern: 'p'}", target);
    EXPECT_EQ(segment->endpoint, "e");
}

// The new child follows the existing a and b, giving three children with "extra" at index 2. The
// switch case 'k' becomes a new branch. Because the case gives no endpoint, branch_endpoints stays
// empty.
TEST(SchemaOverrides, AppendAddsChildrenAtTheEnd) {
    auto segment = applied("{cascade: 'append', paths: {extra: {}}, switch: [{value: 'k', paths: {z: {}}}]}",
                           "{paths: {a: {}, b: {}}}");
    const auto& children = segment->branches.at("");
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[2]->name, "extra");
    EXPECT_EQ(segment->branches.at("k").at(0)->name, "z");
    EXPECT_TRUE(segment->branch_endpoints.empty());
}

// Replace keeps the name, template_name and children, but endpoint, flags and parse fall back to
// what the override gives, here nothing. Overwrite keeps only the name and also drops the template
// name and every branch.
TEST(SchemaOverrides, ReplaceAndOverwrite) {
    const std::string target =
        "{template: 'tt', pattern: 'old', endpoint: 'e', flags: ['deprecated'],"
        " parse: {expression: '{value}'}, paths: {child: {}}}";
    auto replaced = applied("{cascade: 'replace', pattern: 'new'}", target);
    EXPECT_EQ(replaced->name, "t");
    EXPECT_EQ(replaced->template_name, "tt");
    EXPECT_EQ(replaced->pattern, "new");
    EXPECT_EQ(replaced->endpoint, "");
    EXPECT_EQ(replaced->flags, SegmentFlags::NONE);
    EXPECT_TRUE(replaced->parse.empty());
    EXPECT_EQ(replaced->branches.at("").size(), 1u);

    auto overwritten = applied("{cascade: 'overwrite', pattern: 'new'}", target);
    EXPECT_EQ(overwritten->name, "t");
    EXPECT_EQ(overwritten->template_name, "");
    EXPECT_EQ(overwritten->pattern, "new");
    EXPECT_TRUE(overwritten->branches.empty());
}

TEST(SchemaOverrides, WronglyTypedOverridesRaise) {
    // A wrongly typed value in the override, whether the cascade or a nested flag, makes
    // applyOverride throw Json::LogicError.
    EXPECT_THROW(applied("{cascade: ['append']}", "{}"), Json::LogicError);
    EXPECT_THROW(applied("{pattern: 'x', flags: [['readonly']]}", "{}"), Json::LogicError);
}

// Overrides used to leave a segment with partitions without HAS_PARTITIONS,
// and "replace" dropped the switch-case endpoints of the cases it kept.
TEST(SchemaOverridesMendedFaults, PartitionsBitFollowsThePartitions) {
    // Appending partitions to a segment that had none must set HAS_PARTITIONS.
    auto appended = applied("{cascade: 'append', partitions: [{name: 'p'}]}", "{pattern: 'x'}");
    EXPECT_EQ(appended->partitions.size(), 1u);
    EXPECT_TRUE(kovra::hasFlag(appended->flags, SegmentFlags::HAS_PARTITIONS));

    // Replace keeps the target's partitions together with their bit. The flags become the
    // override's READONLY plus HAS_PARTITIONS, and DEPRECATED is dropped.
    auto replaced = applied("{cascade: 'replace', flags: ['readonly']}",
                            "{partitions: {p: {}}, flags: ['deprecated']}");
    EXPECT_EQ(replaced->partitions.size(), 1u);
    EXPECT_EQ(replaced->flags, SegmentFlags::READONLY | SegmentFlags::HAS_PARTITIONS);

    // The override's own partitions are dropped by "replace", and so is their bit.
    auto kept_none = applied("{cascade: 'replace', partitions: {q: {}}}", "{pattern: 'x'}");
    EXPECT_TRUE(kept_none->partitions.empty());
    EXPECT_FALSE(kovra::hasFlag(kept_none->flags, SegmentFlags::HAS_PARTITIONS));

    // Even a partition with no keys counts, so an update of the flags must keep HAS_PARTITIONS
    // next to OMIT.
    auto update = applied("{flags: ['omit']}", "{partitions: [{}]}");
    EXPECT_EQ(update->flags, SegmentFlags::OMIT | SegmentFlags::HAS_PARTITIONS);
}

TEST(SchemaOverridesMendedFaults, ReplaceKeepsSwitchCaseEndpoints) {
    // Replace keeps the target's switch case "a" together with its endpoint, and ignores the
    // override's case "z" and its endpoint.
    auto replaced = applied("{cascade: 'replace', pattern: 'new', switch: [{value: 'z', endpoint: 'zz'}]}",
                            "{switch: [{value: 'a', paths: {x: {}}, endpoint: 'a_end'}]}");
    EXPECT_EQ(replaced->branches.count("a"), 1u);
    EXPECT_EQ(replaced->branches.count("z"), 0u);
    EXPECT_EQ(replaced->branch_endpoints, (std::map<std::string, std::string>{{"a", "a_end"}}));
}

}  // namespace

// An update override that changes a segment's pattern without giving a format
// renews the default format rule from the new pattern, so the schema writes
// paths it reads back.
namespace {

// This fixture adds nothing to SchemaFilesTest; only WrittenPathsReadBack uses its schema files
// and resolver.
class OverridePatternRenewsDefaultFormat : public SchemaFilesTest {};

// The expressions of every format rule of the segment.
std::vector<std::vector<std::string>> formats(const KovraSegment& segment) {
    std::vector<std::vector<std::string>> result;
    for (const auto& rule : segment.format) {
        const auto found = rule.find("expressions");
        result.push_back(found == rule.end() ? std::vector<std::string>{"<none>"}
                                             : std::any_cast<std::vector<std::string>>(found->second));
    }
    return result;
}

}  // namespace

TEST_F(OverridePatternRenewsDefaultFormat, DefaultRuleFollowsTheNewPattern) {
    using Rules = std::vector<std::vector<std::string>>;
    struct Case {
        const char* segment;
        const char* override_doc;
        Rules expected;
    };
    // A literal pattern yields one default rule whose only expression is the pattern itself. A
    // regex such as v\d+ (written 'v\\\\d+' here) yields no default rule. A format or target in
    // the document or in the override wins over the renewed default.
    const std::vector<Case> cases = {
        {"{pattern: 'main'}", "{pattern: 'alt'}", {{"alt"}}},
        {"{pattern: 'main'}", "{cascade: 'append', pattern: 'alt'}", {{"alt"}}},
        {"{pattern: 'main'}", "{pattern: 'v\\\\d+'}", {}},
        {"{pattern: 'v\\\\d+'}", "{pattern: 'main'}", {{"main"}}},
        {"{pattern: 'main'}", "{pattern: '(?!)'}", {}},
        // Rules the document gave, or that a target gives, stay.
        {"{pattern: 'main', format: 'fixed'}", "{pattern: 'alt'}", {{"fixed"}}},
        {"{pattern: 'main', format: []}", "{pattern: 'alt'}", {{}}},
        {"{pattern: 'main'}", "{pattern: 'alt', format: 'given'}", {{"given"}}},
        {"{pattern: '[a-z]+', target: 'name'}", "{pattern: 'alt'}", {{"{name}"}}},
        {"{pattern: 'main'}", "{pattern: 'alt', target: 'name'}", {{"{name}"}}},
        {"{pattern: 'main'}", "{endpoint: 'e'}", {{"main"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.segment) + " + " + c.override_doc);
        // The case's segment becomes the single root "kind", so the loop below applies the
        // override once.
        auto roots = core::parseRootSegments(json5(std::string("{kind: ") + c.segment + "}"), {});
        for (auto& target : core::findOverrideTargets(roots, "kind"))
            core::applyOverride(json5(c.override_doc), target, {});
        EXPECT_EQ(formats(*roots.front()), c.expected);
    }
}

TEST_F(OverridePatternRenewsDefaultFormat, WrittenPathsReadBack) {
    // The document's pattern 'plates' is changed to 'elements' by the override. A default format
    // still built from 'plates' would write a path that the pattern no longer reads.
    schema("elements", "paths: { kind: { pattern: 'plates' } }, overrides: { kind: { pattern: 'elements' } }");
    auto r = resolver();
    // An empty context with no further constraints should select the one kind segment.
    const auto written = r.pathFromContext(AnyMap{}, std::nullopt, std::nullopt);
    EXPECT_EQ(written.resolved_path, "/r/elements");
    EXPECT_EQ(r.contextFromPath("/r/elements", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
}
