// Template values: listing the templates of schemas, rendering one from a
// context and reading context values back out of one rendered text.

#include "resolver_path_test_support.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

using ResolverTemplateValues = SchemaFilesTest;

const char* const kTemplates = R"(templates: {
  shot_code: { format: '{entity.shot}' },
  conditional: { format: [
    { expression: 'seq_{seq}', when: { key: 'seq', exists: true } },
    { expression: 'never_{seq}', when: { key: 'seq' } },
    { expression: 'all_{a}_{b}', when: { keys: ['a', 'b'], exists: true } },
    { expression: 'plain_{shot}' } ] },
  upper: { format: [{ expression: '{missing}' }, { expression: '$uppercase({shot})' }] },
  empty_first: { format: [{ expression: '{blank}' }, { expression: '{shot}' }] },
  texts_only: { format: ['{shot}'] },
  code: { pattern: '([a-z]+)_(\\d+)', parse: { targets: {
    'context.shot': { group: 1 }, shot: { group: 2 }, 'entity.shot.code': { group: 0 } } } },
  loose: { parse: { expressions: ['$uppercase({value}) -> loud'] } },
}, paths: {})";

}  // namespace

TEST_F(ResolverTemplateValues, TemplatesOfAllAdmittedSchemasInFirstSeenOrder) {
    schema("longer_first", "templates: { a: { format: 'a' }, b: { format: 'b' } }, paths: {}");
    schema("other", "templates: { b: { format: 'B' }, c: { format: 'c' } }, paths: {}");
    auto r = resolver({}, "nothing");  // the default filter plays no part here
    EXPECT_EQ(r.availableTemplates(std::nullopt), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(r.availableTemplates(std::vector<std::string>{"other"}),
              (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(r.availableTemplates(std::vector<std::string>{"none"}).empty());
    // The first schema with the template renders it.
    EXPECT_EQ(r.formatTemplateValue(ctx({}), "b", std::nullopt), "b");
}

TEST_F(ResolverTemplateValues, RenderingReadsTheWidenedFlatContext) {
    schema("templates", kTemplates);
    auto r = resolver();
    auto render = [&](const AnyMap& values, const std::string& name) {
        return r.formatTemplateValue(values, name, std::nullopt);
    };
    EXPECT_EQ(render(ctx({{"shot", "010"s}}), "shot_code"), "010");
    EXPECT_EQ(render(ctx({{"shot", "010"s}, {"entity.shot", "X"s}}), "shot_code"), "X");
    EXPECT_EQ(render(ctx({{"shot", 10}}), "shot_code"), "10");
    EXPECT_EQ(render(ctx({{"shot", 1.5}}), "shot_code"), "");  // reals are not in the flat view

    EXPECT_EQ(render(ctx({{"seq", "s1"s}, {"shot", "x"s}}), "conditional"), "seq_s1");
    EXPECT_EQ(render(ctx({{"a", "1"s}, {"b", "2"s}, {"shot", "x"s}}), "conditional"), "all_1_2");
    EXPECT_EQ(render(ctx({{"shot", "x"s}}), "conditional"), "plain_x");
    EXPECT_EQ(render(ctx({{"seq", true}, {"shot", "x"s}}), "conditional"), "plain_x");

    EXPECT_EQ(render(ctx({{"shot", "sh10"s}}), "upper"), "SH10");
    EXPECT_EQ(render(ctx({{"blank", ""s}, {"shot", "x"s}}), "empty_first"), "");
    EXPECT_EQ(render(ctx({{"shot", "x"s}}), "no_such_template"), "");
    EXPECT_EQ(render(ctx({{"shot", "x"s}}), "texts_only"), "");  // array elements must be objects
}

TEST_F(ResolverTemplateValues, ReadingTakesTheLastNamePart) {
    schema("templates", kTemplates);
    auto r = resolver();
    const AnyMap answer = r.parseTemplateValue("abc_042", "code", std::nullopt, std::nullopt);
    EXPECT_EQ(textAt(answer, "shot"), "042");  // "shot" sorts after "context.shot"
    EXPECT_EQ(textAt(answer, "code"), "abc_042");
    EXPECT_EQ(textAt(answer, "value"), "abc_042");
    EXPECT_EQ(answer.size(), 3u);

    // A value the pattern does not match as a whole gives nothing.
    EXPECT_TRUE(r.parseTemplateValue("abc_042x", "code", std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(r.parseTemplateValue("abc_042", "missing", std::nullopt, std::nullopt).empty());

    // Without a pattern the rules run on the value itself.
    const AnyMap loud = r.parseTemplateValue("quiet", "loose", AnyMap{}, std::nullopt);
    EXPECT_EQ(textAt(loud, "loud"), "QUIET");
    EXPECT_EQ(textAt(loud, "value"), "quiet");
}

class ResolverTemplateValuesMendedFaults : public SchemaFilesTest {};

TEST_F(ResolverTemplateValuesMendedFaults, ValuesHoldingDollarSignsAreText) {
    schema("templates", kTemplates);
    auto r = resolver();
    EXPECT_EQ(r.formatTemplateValue(ctx({{"shot", "$uppercase(x)"s}}), "shot_code", std::nullopt),
              "$uppercase(x)");
    EXPECT_EQ(r.formatTemplateValue(ctx({{"shot", "{seq}"s}, {"seq", "S"s}}), "shot_code", std::nullopt),
              "{seq}");
}

// The text around a functor call is filled as the rest of a template value's
// text is: a "{key:style}" there is no longer left as written.
TEST_F(ResolverTemplateValuesMendedFaults, TextAroundACallIsFilledAsTheRestOfTheText) {
    schema("templates", R"(templates: {
      padded: { format: [{ expression: '{n:03d}_$uppercase({shot})' }] },
      dotted: { format: [{ expression: '{entity.code}-$uppercase({shot})' }] },
      missing: { format: [{ expression: '$uppercase({shot})_{missing}' }, { expression: 'next_{shot}' }] },
    }, paths: {})");
    auto r = resolver();
    const AnyMap values = ctx({{"n", 7}, {"shot", "sh"s}, {"entity.code", "c1"s}});
    EXPECT_EQ(r.formatTemplateValue(values, "padded", std::nullopt), "7_SH");  // the style plays no part
    EXPECT_EQ(r.formatTemplateValue(values, "dotted", std::nullopt), "c1-SH");
    EXPECT_EQ(r.formatTemplateValue(values, "missing", std::nullopt), "next_sh");
}
