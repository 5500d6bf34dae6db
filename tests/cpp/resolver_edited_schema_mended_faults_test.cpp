// A schema's tree changed after a resolver first used it. The resolver
// compiles each tree once; the compiled form used to point into the tree by
// raw pointers and tables keyed by addresses, so a segment dropped from the
// tree was read after it was freed, and a tree stored again kept being
// answered from its first shape. A tree edited in place and stored again
// with Registry::cacheSchema must answer as a registry that never saw it
// before; one not stored again may be answered from its first shape, but
// never from freed memory.

#include "resolver_path_test_support.h"

#include <functional>
#include <mutex>
#include <sstream>

#include <kovra/core/schema_edits.h>

#include "../../core/record_edits.h"

#include "../../resolvers/snapshot_counts.h"
#include "log_capture.h"
#include "result_description.h"

using namespace kovra;
using namespace path_test;
using namespace std::string_literals;

namespace {

// A show, below it a shot whose combined code is parsed back before a write
// (format-update keys) with a file below it, and a tag beside the shot.
const char* const kTree = R"(paths: {
  show: { pattern: '[a-z]+', target: 'show', format: '{show}', paths: {
    shot: { pattern: '([a-z]+)_(\\d+)', format_update_keys: ['seq', 'num'],
            targets: { seq: { group: 1 }, num: { group: 2 }, code: { variable: 'value' } },
            format: '{seq}_{num}', endpoint: 'shot', paths: {
      name: { pattern: '[a-z]+', target: 'name', format: '{name}', endpoint: 'file' } } },
    tag: { pattern: 'p_([a-z]+)', targets: { tag: { group: 1 } }, format: 'p_{tag}', endpoint: 'tag' } } } })";

using Edit = std::function<void(KovraSchema&)>;

KovraSegment& show(KovraSchema& schema) { return *schema.root_segments.at(0); }
KovraSegment& shot(KovraSchema& schema) { return *show(schema).branches.at("").at(0); }
KovraSegment& name(KovraSchema& schema) { return *shot(schema).branches.at("").at(0); }

// The shot, and with it the last handle on it and on its file, dropped.
void dropShot(KovraSchema& schema) {
    auto& children = show(schema).branches.at("");
    children = {children.back()};
}
void editNameRule(KovraSchema& schema) { name(schema).format = {formatRule({"EDITED-{name}"})}; }

class EditedSchemaTest : public SchemaFilesTest {
protected:
    EditedSchemaTest() { schema("edits", kTree); }

    std::shared_ptr<KovraSchema> cached(const std::string& registry) const {
        return core::Registry::instance(registry).getSchema("edits");
    }

    // What a caller reads of a few reads and writes, as one text.
    static std::string answers(resolvers::GenericResolver& r) {
        const AnyMap coded = ctx({{"show", "a"s}, {"code", "sq_10"s}, {"name", "x"s}, {"tag", "t"s}});
        std::ostringstream out;
        for (const char* path : {"/r/a/sq_10/x", "/r/a/p_t"})
            out << describe(r.contextFromPath(path, std::nullopt, std::nullopt)) << '\n';
        for (const Endpoints& endpoint : {Endpoints(), Endpoints(std::vector<std::string>{"file"}),
                                          Endpoints(std::vector<std::string>{"tag"})}) {
            const KovraPathResolve written = r.pathFromContext(coded, endpoint, std::nullopt);
            out << describe(written) << ' ';
            describeMap(out, written.context);
            out << '\n';
        }
        return out.str();
    }

    // The answers of a registry whose schema was changed by `edit` before any
    // resolver looked at it.
    std::string freshAnswers(const Edit& edit) const {
        const std::string fresh = uniqueRegistryName("fresh");
        core::FileSchemaLoader loader(core::Registry::instance(fresh));
        loader.preload();
        edit(*loader.loadSchema("edits"));
        resolvers::GenericResolver r({}, "", fresh);
        return answers(r);
    }

    // A resolver that has compiled the tree of its registry's schema.
    resolvers::GenericResolver warmResolver(const std::string& registry) const {
        resolvers::GenericResolver r({}, "", registry);
        answers(r);
        return r;
    }
};

using EditedSchemaMendedFaults = EditedSchemaTest;

}  // namespace

// The shot held format-update keys, so the write's pre-population visited it
// through the compiled form: heap-use-after-free once the tree dropped it.
TEST_F(EditedSchemaMendedFaults, ASegmentDroppedFromTheTreeIsNotReadFreed) {
    auto before = warmResolver(registry_name);
    dropShot(*cached(registry_name));
    // Not stored again: answered from either shape, and from nothing freed.
    answers(before);
    auto after = resolver();
    answers(after);

    core::Registry::instance(registry_name).cacheSchema("edits", cached(registry_name));
    const std::string expected = freshAnswers(dropShot);
    EXPECT_NE(expected.find("1 /r/a/p_t edits tag"), std::string::npos) << expected;
    EXPECT_EQ(answers(before), expected);
    EXPECT_EQ(answers(after), expected);
}

// An edited rule used to be ignored by old and new resolvers alike, the same
// schema object or another stored in its place.
TEST_F(EditedSchemaMendedFaults, StoringTheSchemaAgainRecompilesIt) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<KovraSchema>()> edited;
    };
    const std::vector<Case> cases = {
        {"the same object, edited in place",
         [this] {
             auto schema = cached(registry_name);
             editNameRule(*schema);
             return schema;
         }},
        // Compiled in a registry of its own before it was edited.
        {"another object, compiled and then edited",
         [this] {
             const std::string other = uniqueRegistryName("other");
             warmResolver(other);
             auto schema = cached(other);
             editNameRule(*schema);
             return schema;
         }},
    };
    const std::string expected = freshAnswers(editNameRule);
    ASSERT_NE(expected.find("1 /r/a/sq_10/EDITED-x edits file"), std::string::npos) << expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry_name = uniqueRegistryName("stored");
        auto before = warmResolver(registry_name);
        core::Registry::instance(registry_name).cacheSchema("edits", c.edited());
        EXPECT_EQ(answers(before), expected);
        auto after = resolver();
        EXPECT_EQ(answers(after), expected);
    }
}

// A store that landed after a compile had read the tree, and before it was
// done, used to be taken as read: the edit it published was not seen until
// the schema was stored once more.
namespace {
std::string* store_during_compile = nullptr;
void storeOnce() {
    if (!store_during_compile) return;
    const std::string registry = *store_during_compile;
    store_during_compile = nullptr;
    auto schema = core::Registry::instance(registry).getSchema("edits");
    editNameRule(*schema);
    core::Registry::instance(registry).cacheSchema("edits", schema);
}
}  // namespace

TEST_F(EditedSchemaMendedFaults, AStoreLandingDuringACompileIsSeen) {
    const std::string expected = freshAnswers(editNameRule);
    auto r = warmResolver(registry_name);
    // Stored again, so that the next call compiles; the hook stores the
    // edited tree while that compile runs.
    core::Registry::instance(registry_name).cacheSchema("edits", cached(registry_name));
    store_during_compile = &registry_name;
    resolvers::setSnapshotCompileHook(storeOnce);
    answers(r);
    resolvers::setSnapshotCompileHook(nullptr);
    ASSERT_EQ(store_during_compile, nullptr) << "the hook did not run";
    EXPECT_EQ(answers(r), expected);
}

// An edit of a schema's metadata used to be read in part: the candidates and
// the cut of the path came from the loader's copy, the resolved path from
// the snapshot's, so that after a root was moved a read of the old root
// answered SUCCESS with a path under the new one, and the new root read
// nothing. Every step now reads the metadata the schema holds, whether a
// setter changed it or a C++ caller assigned it and stored the schema again.
namespace {

// What a caller reads of a schema's metadata: reads under the old and a new
// root, a write, the schema of a path, and reads that name the schema.
std::string metadataAnswers(resolvers::GenericResolver& r, const std::string& registry) {
    std::ostringstream out;
    for (const char* path : {"/r/a/sq_10/x", "/srv/a/sq_10/x", "/r/a/p_t"})
        out << describe(r.contextFromPath(path, std::nullopt, std::nullopt)) << '\n';
    const AnyMap coded = ctx({{"show", "a"s}, {"code", "sq_10"s}, {"name", "x"s}});
    out << describe(r.pathFromContext(coded, std::vector<std::string>{"file"}, std::nullopt)) << '\n';
    for (const char* path : {"/r/a", "/srv/a"}) out << r.schemaFromPath(path).value_or("-") << '\n';
    for (const char* uid : {"edits", "renamed"}) {
        resolvers::GenericResolver named({}, uid, registry);
        out << uid << ": " << describe(named.contextFromPath("/r/a/p_t", std::nullopt, std::nullopt)) << '\n';
    }
    return out.str();
}

}  // namespace

TEST_F(EditedSchemaMendedFaults, MetadataEditsAreReadWhole) {
    struct Case {
        const char* field;
        std::function<void(KovraSchemaInfo&)> change;
        std::vector<std::string> expected;  // lines the answers hold
    };
    const std::vector<Case> cases = {
        {"root_path",
         [](KovraSchemaInfo& info) { info.root_path = "/srv"; },
         {"16 - - - - - 0 {}\n1 edits show.shot.name file /srv/a/sq_10/x", "1 /srv/a/sq_10/x edits file",
          "\n-\nedits\n"}},
        {"uid",
         [](KovraSchemaInfo& info) { info.uid = "renamed"; },
         {"1 renamed show.shot.name file /r/a/sq_10/x", "1 /r/a/sq_10/x renamed file", "\nrenamed\n-\n",
          "edits: 16 ", "renamed: 1 renamed show.tag tag /r/a/p_t"}},
        {"segmenter_uid",
         [](KovraSchemaInfo& info) { info.segmenter_uid = "NoSuchSegmenter"; },
         {"16 - - - - - 0 {}\n16 - - - - - 0 {}\n16 - - - - - 0 {}\n16 - - - 0 0\n-\n-\n"}},
        {"path_pattern",
         [](KovraSchemaInfo& info) { info.path_pattern = "/p_"; },
         {"16 - - - - - 0 {}\n16 - - - - - 0 {}\n1 edits show.tag tag /r/a/p_t", "\n-\n-\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string expected = [&] {
            const std::string fresh = uniqueRegistryName("fresh");
            core::FileSchemaLoader loader(core::Registry::instance(fresh));
            loader.preload();
            c.change(loader.loadSchema("edits")->info);
            resolvers::GenericResolver r({}, "", fresh);
            return metadataAnswers(r, fresh);
        }();
        for (const auto& line : c.expected) EXPECT_NE(expected.find(line), std::string::npos) << line << "\n" << expected;

        // Through a setter: the record changed under the lock and marked.
        registry_name = uniqueRegistryName("setter");
        auto before = warmResolver(registry_name);
        auto schema = cached(registry_name);
        {
            std::lock_guard<std::mutex> lock(core::treeEditMutex());
            c.change(schema->info);
            core::recordEdited(schema->info);
        }
        EXPECT_EQ(metadataAnswers(before, registry_name), expected);

        // Assigned in C++ and stored again.
        registry_name = uniqueRegistryName("stored");
        auto stored_before = warmResolver(registry_name);
        schema = cached(registry_name);
        c.change(schema->info);
        core::Registry::instance(registry_name).cacheSchema("edits", schema);
        EXPECT_EQ(metadataAnswers(stored_before, registry_name), expected);
    }
}

// The write used to answer from the tree's first shape, loop and all.
TEST_F(EditedSchemaMendedFaults, ACycleMadeAfterFirstUseIsRefused) {
    auto before = warmResolver(registry_name);
    auto schema = cached(registry_name);
    name(*schema).branches[""] = {schema->root_segments.front()};
    core::Registry::instance(registry_name).cacheSchema("edits", schema);

    LogCapture capture;
    setVerbosity(Verbosity::Info);
    const AnyMap coded = ctx({{"show", "a"s}, {"code", "sq_10"s}, {"name", "x"s}});
    EXPECT_EQ(before.pathFromContext(coded, std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
    EXPECT_EQ(before.contextFromPath("/r/a/sq_10/x", std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
    const std::string logs = capture.take();
    EXPECT_NE(logs.find("edits.kovra: segment 'show' is its own descendant"), std::string::npos) << logs;
    // The loop's segments would keep one another alive.
    name(*schema).branches.clear();
}

namespace {

// Notes, each time it runs, whether its thread is marked as reading trees.
class MarkSeen : public IFunctor {
public:
    explicit MarkSeen(std::vector<bool>& seen) : seen_(seen) {}

    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        seen_.push_back(core::readingTreesOnThisThread());
        return {};
    }

    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override {
        seen_.push_back(core::readingTreesOnThisThread());
        return {};
    }

private:
    std::vector<bool>& seen_;
};

}  // namespace

// A functor or segmenter that a call runs may change the tree the call walks;
// the Python module refuses such a change by the mark of the call's thread,
// so every call that runs one carries the mark, and nothing after it does.
TEST_F(EditedSchemaMendedFaults, EveryCallMarksItsThreadAsReadingTrees) {
    std::vector<bool> seen;
    KovraFunctorInfo info;
    info.uid = "tests.edits.MarkSeen";
    info.name = "mark_seen";
    info.module = "tests.edits";
    core::Registry::instance(registry_name).registerFunctor(info, [&seen] { return std::make_shared<MarkSeen>(seen); });
    schema("marked", "templates: { t: { pattern: '[a-z]+', format: '$mark_seen({x})', parse: { expressions: "
                     "['$mark_seen({value}) -> y'] } } }, paths: { s: { template: 't', endpoint: 's' } }",
           "/m");
    auto r = resolver();
    const std::vector<std::string> marked = {"marked"};
    r.contextFromPath("/m/a", std::nullopt, marked);
    r.pathFromContext(ctx({{"x", "a"s}}), std::nullopt, marked);
    r.formatTemplateValue(ctx({{"x", "a"s}}), "t", marked);
    r.parseTemplateValue("a", "t", std::nullopt, marked);
    EXPECT_EQ(seen, std::vector<bool>(4, true));
    EXPECT_FALSE(core::readingTreesOnThisThread());
}
