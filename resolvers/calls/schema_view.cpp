/*
 * Builds what a resolver's calls match against: for each schema of the loader, the metadata it is
 * judged by. Each schema the registry holds built gets a snapshot, taken from `held` when it has
 * one, else compiled and, with `held`, recorded there; a schema not built yet keeps the loader's
 * metadata. When every snapshot agrees with the loader on the matched fields, the view reads the
 * loader's own index. Otherwise it builds an index of its own over the current metadata and keeps,
 * for each position, the uid the registry still knows the schema by.
 */
#include "schema_view.h"

#include <algorithm>

#include "../snapshot/snapshot_slot.h"

namespace kovra::resolvers {

namespace {

// The fields a schema is matched by.
bool sameMatchFields(const KovraSchemaInfo& a, const KovraSchemaInfo& b) {
    // Only these four fields decide; a snapshot differing in any other field still reads as the
    // loader's metadata.
    return a.uid == b.uid && a.root_path == b.root_path && a.segmenter_uid == b.segmenter_uid &&
           a.path_pattern == b.path_pattern;
}

}  // namespace

SchemaView::SchemaView(const core::FileSchemaLoader& loader, core::Registry& registry, std::uint64_t info_edits,
                       HeldSchemas* held)
    : info_edits_(info_edits), index_(&core::detail::loaderIndex(loader)) {
    const auto& loaded = index_->schemas();
    // The snapshot's metadata of each built schema that reads otherwise.
    std::vector<const KovraSchemaInfo*> own(loaded.size(), nullptr);
    for (std::size_t position = 0; position < loaded.size(); ++position) {
        std::shared_ptr<const CompiledSchema> snapshot;
        if (held) {
            const auto found = held->find(loaded[position].uid);
            if (found != held->end()) snapshot = found->second.snapshot;
        }
        if (!snapshot) {
            auto built = registry.getSchema(*loaded[position].uid);
            // Not built: no snapshot is compiled, and the loader's metadata is the one it will be
            // built with.
            if (!built) continue;
            auto slot = core::snapshotSlot(*built, registry.id());
            snapshot = compiledSchema(*built, registry, slot);
            if (held) held->emplace(loaded[position].uid, HeldSchema{std::move(built), std::move(slot), snapshot});
        }
        if (sameMatchFields(*snapshot->info, *loaded[position].info)) continue;
        // own_infos_ is a deque, so addresses taken of earlier entries stay valid as later ones
        // are pushed.
        own_infos_.push_back(*snapshot->info);
        own[position] = &own_infos_.back();
    }
    stored_uids_.reserve(loaded.size());
    if (own_infos_.empty()) {
        // Positions stay the loader's, so stored uids follow the loader's order.
        for (const auto& entry : loaded) stored_uids_.push_back(entry.uid);
        return;
    }

    // Listed by the uids they hold now; schemas of equal uids in the
    // loader's order.
    struct Entry {
        core::detail::CandidateIndex::Listed listed;
        const std::string* stored;
    };
    std::vector<Entry> entries;
    entries.reserve(loaded.size());
    for (std::size_t position = 0; position < loaded.size(); ++position) {
        const auto& entry = loaded[position];
        if (const KovraSchemaInfo* info = own[position]) {
            // A deque too, so each Listed entry's pointer to its tests stays valid.
            own_tests_.emplace_back(*info);
            entries.push_back({{&info->uid, info, &own_tests_.back()}, entry.uid});
        } else {
            entries.push_back({{entry.uid, entry.info, entry.tests}, entry.uid});
        }
    }
    // Stable, so schemas with equal uids keep the loader's order. With loader uids b and c where c
    // now reads a, the order becomes a then b, and stored_uids_ becomes c then b.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return *a.listed.uid < *b.listed.uid; });
    std::vector<core::detail::CandidateIndex::Listed> listed;
    listed.reserve(entries.size());
    for (const Entry& entry : entries) {
        listed.push_back(entry.listed);
        stored_uids_.push_back(entry.stored);
    }
    own_index_ = std::make_unique<core::detail::CandidateIndex>(listed);
    // From here positions are the sorted ones, which is why storedUid maps them back to the
    // loader's uids.
    index_ = own_index_.get();
}

bool SchemaView::judgedAs(std::size_t position, const KovraSchemaInfo& snapshot_info) const {
    return sameMatchFields(info(position), snapshot_info);
}

}  // namespace kovra::resolvers
