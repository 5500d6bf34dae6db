// An update override that changes a segment's pattern without giving a format
// renews the default format rule from the new pattern, so the schema writes
// paths it reads back.
#include "resolver_path_test_support.h"

#include <sstream>

#include <kovra/loader/json5.h>
#include <kovra/loader/segment_document.h>
#include <kovra/loader/segment_overrides.h>

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

// This fixture adds nothing to SchemaFilesTest; its schema files and resolver serve only
// WrittenPathsReadBack.
class OverridePatternRenewsDefaultFormat : public SchemaFilesTest {};

Json::Value json5(const std::string& text) {
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    // A parse failure is recorded as a non-fatal failure showing the text and the errors, and the
    // value is still returned.
    EXPECT_TRUE(Json5::parse(in, value, &errors, 100)) << text << ": " << errors;
    return value;
}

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
    // In the C++ literal 'v\\\\d+' reaches JSON5 as 'v\\d+' and parses to the regex v\d+, which
    // gives no default rule. A literal such as 'alt' gives the single rule {"alt"}.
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
        // Wrapping the case's segment under "kind" makes it the only root, so the target lookup
        // finds just that root.
        auto roots = core::parseRootSegments(json5(std::string("{kind: ") + c.segment + "}"), {});
        for (auto& target : core::findOverrideTargets(roots, "kind"))
            core::applyOverride(json5(c.override_doc), target, {});
        EXPECT_EQ(formats(*roots.front()), c.expected);
    }
}

TEST_F(OverridePatternRenewsDefaultFormat, WrittenPathsReadBack) {
    // If the default format still held 'plates', the path written below would not be read back by
    // the pattern 'elements'.
    schema("elements", "paths: { kind: { pattern: 'plates' } }, overrides: { kind: { pattern: 'elements' } }");
    auto r = resolver();
    const auto written = r.pathFromContext(AnyMap{}, std::nullopt, std::nullopt);
    // A successful read of the same path shows that the written path and the pattern agree.
    EXPECT_EQ(written.resolved_path, "/r/elements");
    EXPECT_EQ(r.contextFromPath("/r/elements", std::nullopt, std::nullopt).status, ResolverStatus::SUCCESS);
}
