// A functor that calls back into the resolver that is writing: during the
// second write of the deprecated comparison the nested call used to meet that
// write's own settings (deprecated segments left out, or only deprecated
// segments tried) and answered otherwise than a fresh call.

#include "resolver_path_test_support.h"

#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

const std::vector<std::string> kShot = {"shot"};
const std::vector<std::string> kTarget = {"target"};
const AnyMap kTargetContext = ctx({{"show", "s"s}, {"shot", "sh1"s}, {"old_folder", "_old"s}});
const char* const kDeprecatedTargetPath = "/t/s/_old/L_sh1";

// A show with two roads to its shots, a plain one and a deprecated one, in
// key order `first` then `second`; the show's component is formatted by
// `show_format`.
std::string twoRoads(const std::string& show_format, const std::string& first, const std::string& second,
                     bool deprecated_first) {
    const std::string plain = "{ pattern: 'sh\\\\d+', target: 'shot', format: '{shot}', endpoint: 'shot' }";
    const std::string old =
        "{ deprecated: true, pattern: '_old', format: '{old_folder}', paths: { legacy: {"
        " pattern: 'L_(sh\\\\d+)', targets: { shot: { group: 1 } }, format: 'L_{shot}', endpoint: 'shot' } } }";
    return "paths: { show: { pattern: '[a-z]+', target: 'show', format: '" + show_format + "', paths: { " +
           first + ": " + (deprecated_first ? old : plain) + ", " + second + ": " +
           (deprecated_first ? plain : old) + " } } }";
}

// Formats to its input; each time, it first reads and writes through the
// resolver it serves (the "target" schema, which calls no functor) and keeps
// what those nested calls answered.
class CallingBack : public IFunctor {
public:
    CallingBack(resolvers::GenericResolver*& resolver, std::vector<std::string>& answers)
        : resolver_(resolver), answers_(answers) {}

    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {};
    }

    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext&) override {
        answers_.push_back(resolver_test::describe(
            resolver_->contextFromPath(kDeprecatedTargetPath, std::nullopt, kTarget)));
        answers_.push_back(
            resolver_test::describe(resolver_->pathFromContext(kTargetContext, kShot, kTarget)));
        FormatResult result;
        result.success = true;
        result.output = std::get<std::string>(inputs.front());
        return result;
    }

private:
    resolvers::GenericResolver*& resolver_;
    std::vector<std::string>& answers_;
};

class ResolverReentryMendedFaults : public SchemaFilesTest {
protected:
    ResolverReentryMendedFaults() {
        KovraFunctorInfo info;
        info.uid = "tests.reentry.CallingBack";
        info.name = "calling_back";
        info.module = "tests.reentry";
        core::Registry::instance(registry_name).registerFunctor(info, [this] {
            return std::make_shared<CallingBack>(calling, answers);
        });
        schema("target", twoRoads("{show}", "current", "old", false), "/t");
    }

    resolvers::GenericResolver* calling = nullptr;
    std::vector<std::string> answers;
};

}  // namespace

TEST_F(ResolverReentryMendedFaults, NestedCallsAnswerAsFreshCalls) {
    struct Case {
        const char* name;
        const char* uid;  // one per case: built schemas are kept by uid
        const char* first;
        const char* second;
        bool deprecated_first;
    };
    // Variant A: the first write went the deprecated way, the second leaves
    // deprecated segments out. Variant B: the first write went the plain way,
    // the second tries only deprecated segments.
    const std::vector<Case> cases = {
        {"deprecated road first", "archive_first", "archive", "current", true},
        {"plain road first", "current_first", "current", "old", false},
    };

    auto fresh = resolver(includingDeprecated());
    const std::string fresh_read =
        resolver_test::describe(fresh.contextFromPath(kDeprecatedTargetPath, std::nullopt, kTarget));
    const std::string fresh_write =
        resolver_test::describe(fresh.pathFromContext(kTargetContext, kShot, kTarget));
    // What the nested calls must see: the deprecated road reads, and the write
    // gives both roads.
    ASSERT_EQ(fresh_read.substr(0, 2), "1 ") << fresh_read;
    ASSERT_EQ(fresh_write.substr(0, 2), "9 ") << fresh_write;

    for (const auto& c : cases) {
        schema(c.uid, twoRoads("$calling_back({show})", c.first, c.second, c.deprecated_first));
        auto r = resolver(includingDeprecated());
        calling = &r;
        answers.clear();
        const auto result = r.pathFromContext(kTargetContext, kShot, std::vector<std::string>{c.uid});
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS) << c.name;
        EXPECT_EQ(paths(result.matches), (std::vector<std::string>{"/r/s/sh1", "/r/s/_old/L_sh1"})) << c.name;
        // One pair of nested calls per write of the show: both writes called back.
        ASSERT_EQ(answers.size(), 4u) << c.name;
        for (std::size_t i = 0; i < answers.size(); i += 2) {
            EXPECT_EQ(answers[i], fresh_read) << c.name << ", write " << i / 2;
            EXPECT_EQ(answers[i + 1], fresh_write) << c.name << ", write " << i / 2;
        }
        // And the resolver goes on as before the call.
        EXPECT_EQ(resolver_test::describe(r.pathFromContext(kTargetContext, kShot, kTarget)), fresh_write)
            << c.name;
        calling = nullptr;
    }
}
