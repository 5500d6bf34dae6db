// Records of a schema's tree edited in place, each edit marked the way the
// Python module's setters mark it. The snapshot made after the edits reuses
// what they left as it was, and must answer as one laid out from nothing for
// the tree as it now stands: the same shape, the same laid-out walks, every
// core holding its segment's current fields.
#include "resolver_test_support.h"

#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <kovra/resolvers/generic_resolver.h>

#include "../../core/record_edits.h"
#include "../../resolvers/snapshot_counts.h"
#include "../../resolvers/snapshot_description.h"

using namespace kovra;
using namespace resolver_test;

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
            edit(segment, [&] { segment.endpoint = below(3) ? "e" + std::to_string(below(5)) : ""; });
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
