#pragma once

// What a resolver's calls match their requests against: each schema of its
// loader, with the metadata that the schema holds now. A schema the registry
// holds built is judged by its snapshot's metadata, so that an edit of its
// root, uid, segmenter or path pattern (through a setter, or assigned in C++
// and stored again) is read whole by every step of a call: the candidates,
// the cut of the path, the resolved path and the result's uid. One not built
// yet is judged by the loader's metadata, which it is built with. While every
// built schema reads as the loader's metadata, as it mostly does, the view is
// the loader's own index.
//
// The view a resolver shares is made again once any schema's metadata may
// have changed (core::schemaInfoEdits); it never changes once made, and every
// thread calling the resolver reads it without a lock. A call that an edit
// raced more than once makes a view of its own, which holds the schemas and
// snapshots it judged (HeldSchemas), and reads those (call_pins.h).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/loader/schema_matching.h>

#include "../../loader/candidate_index.h"

namespace kovra {
struct CompiledSchema;
}
namespace kovra::detail {
struct SnapshotSlot;
}

namespace kovra::resolvers {

// A built schema as a view of one call judged it: the schema, its slot and
// the snapshot whose metadata the view holds.
struct HeldSchema {
    std::shared_ptr<KovraSchema> schema;
    std::shared_ptr<kovra::detail::SnapshotSlot> slot;
    std::shared_ptr<const CompiledSchema> snapshot;
};
// By the uid the loader knows the schema by (the address of the loader's
// text, SchemaView::storedUid).
using HeldSchemas = std::unordered_map<const std::string*, HeldSchema>;

class SchemaView {
public:
    // Made while the loader builds no schema (SharedCalls::loading held);
    // compiles the snapshot of every built schema that is out of date.
    // `info_edits` is core::schemaInfoEdits() as read before. With `held`,
    // a schema held there is judged by its held snapshot, and every other
    // built schema is added to it as judged.
    SchemaView(const core::FileSchemaLoader& loader, core::Registry& registry, std::uint64_t info_edits,
               HeldSchemas* held = nullptr);
    SchemaView(const SchemaView&) = delete;
    SchemaView& operator=(const SchemaView&) = delete;

    std::uint64_t infoEdits() const { return info_edits_; }
    std::size_t size() const { return index_->schemas().size(); }
    std::size_t groupCount() const { return index_->groupCount(); }

    // The metadata a call judges the schema at `position` by.
    const KovraSchemaInfo& info(std::size_t position) const { return *index_->schemas()[position].info; }
    // The uid the loader and the registry know it by: its metadata's, unless
    // that was edited.
    const std::string& storedUid(std::size_t position) const { return *stored_uids_[position]; }
    // Its segmenter group (core::detail::SegmenterFinder).
    std::size_t group(std::size_t position) const { return index_->schemas()[position].segmenter_group; }

    // The positions of the schemas that fit, best first, into `out`.
    void match(core::detail::SegmenterFinder& segmenters, const std::optional<std::string>& uid_pattern,
               const std::optional<std::string>& path, std::vector<std::size_t>& out) const {
        core::detail::matchIndexed(*index_, segmenters, uid_pattern, path, std::nullopt, out);
    }

    // Whether a snapshot's metadata reads as what the schema at `position`
    // was judged by: else it was edited since the view was made.
    bool judgedAs(std::size_t position, const KovraSchemaInfo& snapshot_info) const;

private:
    std::uint64_t info_edits_;
    const core::detail::CandidateIndex* index_ = nullptr;
    // When some built schema reads otherwise than the loader's metadata: the
    // index of the view's own, with what it points to.
    std::unique_ptr<core::detail::CandidateIndex> own_index_;
    std::deque<KovraSchemaInfo> own_infos_;
    std::deque<core::SchemaMatchTests> own_tests_;
    std::vector<const std::string*> stored_uids_;
};

}  // namespace kovra::resolvers
