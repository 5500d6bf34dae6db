// Records of a schema's tree edited in place, each edit marked the way the
// Python module's setters mark it. The snapshot made after the edits reuses
// what they left as it was, and must answer as one laid out from nothing for
// the tree as it now stands: the same shape, the same laid-out walks, every
// core holding its segment's current fields.
#include "resolver_path_test_support.h"

#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <kovra/core/schema_edits.h>
#include <kovra/resolvers/generic_resolver.h>

#include "../../core/record_edits.h"
#include "../../resolvers/snapshot/snapshot_counts.h"
#include "../../resolvers/snapshot/snapshot_description.h"
#include "log_capture.h"
#include "result_description.h"

using namespace kovra;
using namespace resolver_test;
using namespace path_test;
using namespace std::string_literals;

namespace {

template <class Record, class Change>
void edit(const Record& record, Change&& change) {
    std::lock_guard<std::mutex> lock(core::treeEditMutex());
    change();
    core::recordEdited(record);
}

// The snapshot a registry that never compiled the schema makes of it.
std::string laidOutWhole(const KovraSchema& schema) {
    core::Registry fresh(uniqueRegistryName("whole"));
    return resolvers::describeSnapshot(schema, fresh);
}

// Random edits of a tree: its segments' own fields, its lists (children
// added, dropped, moved, shared, looped, reordered, null), its partitions and
// its roots. Segments dropped from the tree are kept and may be edited and
// linked again.
class TreeEditor {
public:
    TreeEditor(KovraSchema& schema, unsigned seed) : schema_(schema), random_(seed) {
        for (int n = 0; n < 4; ++n) schema_.root_segments.push_back(fresh());
        for (int n = 0; n < 12; ++n) {
            auto& parent = pick();
            parent.branches[""].push_back(fresh());
        }
    }

    // Loops are broken at the end: their segments would keep one another
    // alive, and with them every snapshot slot they were read into.
    ~TreeEditor() {
        for (const auto& segment : pool_) {
            segment->branches.clear();
            segment->partitions.clear();
        }
    }
    TreeEditor(const TreeEditor&) = delete;
    TreeEditor& operator=(const TreeEditor&) = delete;

    void editOnce() {
        KovraSegment& segment = pick();
        switch (below(18)) {
        case 0: {
            static const std::optional<std::string> patterns[] = {"[a-z]+", "x\\d+", "(?i)[a-z]+_v", std::nullopt};
            edit(segment, [&] { segment.pattern = patterns[below(4)]; });
            break;
        }
        case 1:
            edit(segment, [&] { segment.endpoint = below(3) ? "e" + std::to_string(below(60)) : ""; });
            break;
        case 2:
            edit(segment, [&] { segment.flags = static_cast<SegmentFlags>(static_cast<int>(segment.flags) ^
                                                           static_cast<int>(SegmentFlags::DEPRECATED)); });
            break;
        case 3:
            edit(segment, [&] {
                if (segment.format_update_keys.empty()) segment.format_update_keys = {"k"};
                else segment.format_update_keys.clear();
            });
            break;
        case 4:
            edit(segment, [&] {
                Target target;
                target.variable = "value";
                if (!segment.targets.erase("t")) segment.targets["t"] = target;
            });
            break;
        case 5:
        case 6:
            edit(segment, [&] { segment.branches[below(3) ? "" : "b"].push_back(fresh()); });
            break;
        case 7:
            edit(segment, [&] { dropChild(segment); });
            break;
        case 8: {  // a child moved from one list to another
            KovraSegment& other = pick();
            std::shared_ptr<KovraSegment> moved;
            edit(other, [&] { moved = dropChild(other); });
            if (moved) edit(segment, [&] { segment.branches[""].push_back(moved); });
            break;
        }
        case 9:  // a segment of the pool linked in a second place, or above itself
            if (below(4) == 0) edit(segment, [&] { segment.branches[""].push_back(pool_[below(pool_.size())]); });
            break;
        case 13:
        case 14:  // dropping children is what ends loops
            edit(segment, [&] { dropChild(segment); });
            break;
        case 10:
            edit(segment, [&] {
                auto& list = segment.branches[""];
                if (list.size() > 1) std::swap(list.front(), list.back());
                else list.push_back(nullptr);
            });
            break;
        case 11:
            edit(segment, [&] {
                if (segment.partitions.empty()) {
                    segment.partitions.push_back(fresh());
                    segment.flags = segment.flags | SegmentFlags::HAS_PARTITIONS;
                } else {
                    segment.partitions.clear();
                }
            });
            break;
        case 12:
        case 15:
            edit(schema_, [&] {
                if (below(2) && schema_.root_segments.size() > 1) schema_.root_segments.pop_back();
                else schema_.root_segments.push_back(below(2) ? fresh() : pool_[below(pool_.size())]);
            });
            break;
        default:  // marked with nothing changed
            edit(segment, [] {});
            break;
        }
    }

private:
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::shared_ptr<KovraSegment> fresh() {
        auto segment = std::make_shared<KovraSegment>();
        segment->name = "s" + std::to_string(pool_.size());
        segment->pattern = "[a-z]+";
        if (below(3) == 0) segment->endpoint = "e" + std::to_string(below(5));
        pool_.push_back(segment);
        return segment;
    }

    // A segment of the tree most of the time, else one of the pool.
    KovraSegment& pick() {
        if (below(5) == 0) return *pool_[below(pool_.size())];
        std::vector<KovraSegment*> reached;
        std::set<const KovraSegment*> seen;
        std::vector<KovraSegment*> stack;
        for (const auto& root : schema_.root_segments)
            if (root) stack.push_back(root.get());
        while (!stack.empty()) {
            KovraSegment* segment = stack.back();
            stack.pop_back();
            if (!seen.insert(segment).second) continue;
            reached.push_back(segment);
            for (const auto& [key, list] : segment->branches)
                for (const auto& child : list)
                    if (child) stack.push_back(child.get());
            for (const auto& partition : segment->partitions)
                if (partition) stack.push_back(partition.get());
        }
        return reached.empty() ? *pool_[below(pool_.size())] : *reached[below(reached.size())];
    }

    std::shared_ptr<KovraSegment> dropChild(KovraSegment& segment) {
        auto found = segment.branches.find(below(3) ? "" : "b");
        if (found == segment.branches.end() || found->second.empty()) return nullptr;
        auto& list = found->second;
        const std::size_t at = below(list.size());
        auto dropped = list[at];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        return dropped;
    }

    KovraSchema& schema_;
    std::mt19937 random_;
    std::vector<std::shared_ptr<KovraSegment>> pool_;
};

}  // namespace

TEST(TreeEdits, AnEditedTreeCompilesAsOneLaidOutWhole) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        auto schema = makeSchema({});
        TreeEditor editor(*schema, seed);
        auto& warm = core::Registry::instance(uniqueRegistryName("warm"));
        ASSERT_EQ(resolvers::describeSnapshot(*schema, warm), laidOutWhole(*schema));
        std::mt19937 steps(seed);
        for (int step = 0; step < 150; ++step) {
            for (int n = std::uniform_int_distribution<int>(1, 3)(steps); n > 0; --n) editor.editOnce();
            const std::string relinked = resolvers::describeSnapshot(*schema, warm);
            ASSERT_EQ(relinked, laidOutWhole(*schema)) << "seed " << seed << " step " << step;
            ASSERT_EQ(relinked.find("STALE"), std::string::npos) << relinked;
        }
    }
}

TEST(TreeEdits, EditsCompileOnceAndOnlyWhatTheyChanged) {
    Seg leaf("leaf", "[a-z]+");
    leaf.endpoint("file");
    Seg middle("middle", "[a-z]+");
    middle.children({leaf});
    auto schema = makeSchema({Seg("top", "[a-z]+").children({middle})});
    auto& registry = core::Registry::instance(uniqueRegistryName("counts"));
    resolvers::describeSnapshot(*schema, registry);

    struct Case {
        const char* what;
        std::function<void()> edits;
        std::uint64_t snapshots;
        std::uint64_t segments;
    };
    const Case cases[] = {
        {"nothing edited", [] {}, 0, 0},
        {"a field set to what it held", [&] { edit(*leaf.ptr(), [] {}); }, 1, 0},
        {"one pattern edited a thousand times",
         [&] {
             for (int n = 0; n < 1000; ++n)
                 edit(*leaf.ptr(), [&] { leaf.ptr()->pattern = "[a-z]+" + std::to_string(n % 7); });
         },
         1, 1},
        {"two segments edited", [&] {
             edit(*leaf.ptr(), [&] { leaf.ptr()->endpoint = "other"; });
             edit(*middle.ptr(), [&] { middle.ptr()->pattern = "m\\d+"; });
         },
         1, 2},
        {"a child added", [&] { edit(*leaf.ptr(), [&] { leaf.children({Seg("extra", "x")}); }); }, 1, 1},
    };
    for (const auto& c : cases) {
        c.edits();
        const auto snapshots = resolvers::snapshotCompileCount();
        const auto segments = resolvers::segmentCompileCount();
        resolvers::describeSnapshot(*schema, registry);
        resolvers::describeSnapshot(*schema, registry);
        EXPECT_EQ(resolvers::snapshotCompileCount() - snapshots, c.snapshots) << c.what;
        EXPECT_EQ(resolvers::segmentCompileCount() - segments, c.segments) << c.what;
    }
    EXPECT_EQ(resolvers::describeSnapshot(*schema, registry), laidOutWhole(*schema));
}

TEST(TreeEdits, EndpointsRenamedAgainAndAgainKeepEveryMaskRight) {
    // Each rename brings a name new to the tree: names pile up between whole
    // layouts, and the masks must keep telling every one of them apart.
    Seg first("first", "[a-z]+");
    first.endpoint("file");
    Seg second("second", "\\d+");
    second.endpoint("other");
    auto schema = makeSchema({Seg("top", "[a-z]+").children({first, second})});
    auto& registry = core::Registry::instance(uniqueRegistryName("renames"));
    resolvers::describeSnapshot(*schema, registry);
    for (int n = 0; n < 200; ++n) {
        Seg& renamed = n % 3 == 0 ? second : first;
        // Now and then a name the tree had before.
        const std::string name = n % 7 == 0 ? "file" : "e" + std::to_string(n);
        edit(*renamed.ptr(), [&] { renamed.ptr()->endpoint = name; });
        ASSERT_EQ(resolvers::describeSnapshot(*schema, registry), laidOutWhole(*schema)) << "rename " << n;
    }
}

TEST(TreeEdits, SchemasMadeFromOneTemplateEachAnswerForThemselves) {
    // Segments alike in every field share what is compiled of them; what
    // the schemas hold apart (aliases, a later edit) stays their own.
    TempDir dir;
    const auto write = [&](const std::string& uid, const std::string& alias) {
        dir.write(uid + ".kovra", "{ uid: '" + uid + "', root_path: '/" + uid +
                                      "', segmenter: 'FilesystemSegmenter', aliases: { case: '" + alias +
                                      "' }, paths: { shot: { pattern: 'sh\\\\d+', target: 'shot.name', parse: "
                                      "{ expressions: ['$case({value}) -> code'], targets: { 'shot.code': 'code' } "
                                      "} } } }");
    };
    write("loud", "uppercase");
    write("quiet", "lowercase");
    write("plain", "uppercase");
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    const std::string name = uniqueRegistryName("template");
    resolvers::GenericResolver resolver({}, "", name);
    const auto code = [&](const std::string& path) {
        return textAt(resolver.contextFromPath(path, std::nullopt, std::nullopt).context, "shot.code");
    };
    EXPECT_EQ(code("/loud/sh1"), "SH1");
    EXPECT_EQ(code("/quiet/sh1"), "sh1");
    EXPECT_EQ(code("/plain/sh1"), "SH1");
    const auto plain = core::Registry::instance(name).getSchema("plain");
    ASSERT_TRUE(plain);
    KovraSegment& shot = *plain->root_segments.at(0);
    edit(shot, [&] { shot.pattern = "x\\d+"; });
    EXPECT_EQ(code("/plain/x2"), "X2");
    EXPECT_EQ(code("/plain/sh2"), "<missing>");
    EXPECT_EQ(code("/loud/sh2"), "SH2");
    EXPECT_EQ(code("/loud/x2"), "<missing>");
}

// A schema's tree changed after a resolver first used it. The resolver
// compiles each tree once; the compiled form used to point into the tree by
// raw pointers and tables keyed by addresses, so a segment dropped from the
// tree was read after it was freed, and a tree stored again kept being
// answered from its first shape. A tree edited in place and stored again
// with Registry::cacheSchema must answer as a registry that never saw it
// before; one not stored again may be answered from its first shape, but
// never from freed memory.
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

// A schema edited again while a call started over for its first edit used
// to be read by the view's metadata and the snapshot's tree together: a root
// from one state with the segments of another, a schema that never was.
namespace {
struct Toggling {
    std::shared_ptr<KovraSchema> schema;
    std::vector<std::shared_ptr<KovraSegment>> roots;
    int left = 0;  // toggles still to make
    bool moved = false;
};
Toggling* toggling = nullptr;

// State A: the root /r and the tree as loaded; state B: the root /q and no segments.
void setState(Toggling& t, bool moved) {
    std::lock_guard<std::mutex> lock(core::treeEditMutex());
    t.schema->info.root_path = moved ? "/q" : "/r";
    t.schema->root_segments = moved ? std::vector<std::shared_ptr<KovraSegment>>() : t.roots;
    core::recordEdited(t.schema->info);
    core::recordEdited(*t.schema);
    t.moved = moved;
}

// Each compile, as it ends, moves the schema to the other state.
void toggleState() {
    if (!toggling || toggling->left == 0) return;
    --toggling->left;
    setState(*toggling, !toggling->moved);
}
}  // namespace

TEST_F(EditedSchemaMendedFaults, ACallAnswersFromOneStateOfASchemaEditedAsItStartsOver) {
    const auto calls = [](resolvers::GenericResolver& r) {
        const AnyMap coded = ctx({{"show", "a"s}, {"code", "sq_10"s}, {"name", "x"s}});
        return describe(r.contextFromPath("/r/a/sq_10/x", std::nullopt, std::nullopt)) + "\n" +
               describe(r.pathFromContext(coded, std::vector<std::string>{"file"}, std::nullopt));
    };
    // What each state answers on its own.
    std::set<std::string> states;
    for (const bool moved : {false, true}) {
        registry_name = uniqueRegistryName("state");
        auto r = warmResolver(registry_name);
        Toggling t{cached(registry_name), cached(registry_name)->root_segments};
        setState(t, moved);
        states.insert(calls(r));
    }
    ASSERT_EQ(states.size(), 2u);
    for (const int toggles : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(toggles);
        for (const bool read_first : {false, true}) {
            registry_name = uniqueRegistryName("toggled");
            auto r = warmResolver(registry_name);
            Toggling t{cached(registry_name), cached(registry_name)->root_segments};
            // Edited once before the call, so that the call's first view compiles.
            setState(t, false);
            t.left = toggles;
            toggling = &t;
            resolvers::setSnapshotCompileHook(toggleState);
            const AnyMap coded = ctx({{"show", "a"s}, {"code", "sq_10"s}, {"name", "x"s}});
            const std::string answer =
                read_first ? describe(r.contextFromPath("/r/a/sq_10/x", std::nullopt, std::nullopt))
                           : describe(r.pathFromContext(coded, std::vector<std::string>{"file"}, std::nullopt));
            resolvers::setSnapshotCompileHook(nullptr);
            toggling = nullptr;
            // The answer of the state the call read, whichever it was.
            bool one_state = false;
            for (const std::string& both : states) {
                const std::string& own = read_first ? both.substr(0, both.find('\n')) : both.substr(both.find('\n') + 1);
                one_state = one_state || answer == own;
            }
            EXPECT_TRUE(one_state) << (read_first ? "read: " : "write: ") << answer;
        }
    }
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
