#pragma once

// One public call of a resolver, and what each thread keeps between its
// calls so that a warm call finds its schemas without a lock and without
// writing memory that other threads' calls write: the resolver's view of its
// schemas (schema_view.h) and, for each schema, the built schema, its slot,
// the snapshot last read and its segmenter. Each is checked against a
// counter that a change moves (the registry's tables, the slot's generation,
// the registry's functors, the schemas' metadata) and found again once it
// moved.
//
// What a call replaces is kept until the outermost call on the thread ends:
// a call made from a functor may replace what the call that ran the functor
// still reads. A thread keeps what it last read through each of its last few
// resolvers until it calls them again, or ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/schema_edits.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "../core/record_readers.h"
#include "schema_view.h"
#include "snapshot.h"
#include "thread_pooled.h"

namespace kovra::resolvers {

struct ThreadPins;

// What a thread found of one schema of a resolver's view.
struct SchemaPin {
    std::uint64_t tables = 0;  // the registry's tablesVersion when found; 0 before
    std::shared_ptr<KovraSchema> schema;  // null when refused
    std::shared_ptr<kovra::detail::SnapshotSlot> slot;
    std::shared_ptr<const CompiledSchema> snapshot;
    // The snapshot metadata last found to read as the view judged the schema.
    std::shared_ptr<const KovraSchemaInfo> judged;
    std::uint64_t segmenter_tables = 0;
    std::shared_ptr<ISegmenter> segmenter;
};

// The segmenter of one segmenter group of a view, for matching.
struct GroupPin {
    std::uint64_t tables = 0;
    std::shared_ptr<ISegmenter> segmenter;
};

class ResolverCall {
public:
    // Marks the thread as reading trees and preloads the resolver on first use.
    explicit ResolverCall(GenericResolver::Impl& impl);
    ~ResolverCall();
    ResolverCall(const ResolverCall&) = delete;
    ResolverCall& operator=(const ResolverCall&) = delete;

    const SchemaView& view() const { return *view_; }

    // The candidates of a request, best first, as positions in view(): the
    // schemas of each pattern in turn (a schema two patterns fit is listed
    // twice), or of no pattern when the list is absent or empty. Valid until
    // the next request of this call.
    const std::vector<std::size_t>& candidates(const std::optional<std::vector<std::string>>& patterns,
                                               const std::optional<std::string>& path);

    // The schema at `position`, built on first need; null when it cannot be
    // built (refused once with a warning, then passed over).
    const KovraSchema* schema(std::size_t position) {
        SchemaPin& pin = schemas_[position];
        const std::uint64_t tables = impl_.registry->tablesVersion();
        if (pin.tables != tables) findSchema(pin, position, tables);
        return pin.schema.get();
    }

    // Its segmenter; null when the registry has none, which is looked up,
    // and logged, again each time.
    ISegmenter* segmenter(std::size_t position) {
        SchemaPin& pin = schemas_[position];
        if (pin.segmenter && pin.segmenter_tables == impl_.registry->tablesVersion()) return pin.segmenter.get();
        return findSegmenter(pin, position);
    }

    // The snapshot of the schema, which schema(position) found built:
    // compiled when a record it read was edited or the functors changed.
    const CompiledSchema& snapshot(std::size_t position) {
        SchemaPin& pin = schemas_[position];
        const CompiledSchema* kept = pin.snapshot.get();
        if (kept && kept->generation == pin.slot->generation.load(std::memory_order_acquire) &&
            kept->functor_version == impl_.registry->functorVersion())
            return *kept;
        return compile(pin);
    }

    // What a call does with a candidate once it holds its snapshot.
    enum class Judged { Alike, StartOver, PassOver };

    // Alike when the snapshot read the schema's metadata as the view judged
    // the schema. Otherwise it was edited since the view was made, and the
    // call starts over (refresh, then the candidates asked for again), up to
    // kStarts times; at the last start such a schema is passed over: read by
    // the view's metadata and the snapshot's tree together, it would answer
    // for a schema that never was.
    Judged judge(std::size_t position, const CompiledSchema& snapshot) {
        SchemaPin& pin = schemas_[position];
        if (pin.judged == snapshot.info) return Judged::Alike;
        if (view_->judgedAs(position, *snapshot.info)) {
            pin.judged = snapshot.info;
            return Judged::Alike;
        }
        return starts_ < kStarts ? Judged::StartOver : Judged::PassOver;
    }

    // Makes the view again, after judge told the call to start over.
    void refresh() {
        ++starts_;
        bind();
    }

private:
    // Counts the thread's calls and, at the outermost one's end, frees what
    // they replaced. A member, so that it ends even when the constructor throws.
    class Depth {
    public:
        explicit Depth(ThreadPins& pins);
        ~Depth();
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

    private:
        ThreadPins& pins_;
    };

    void bind();
    void findSchema(SchemaPin& pin, std::size_t position, std::uint64_t tables);
    ISegmenter* findSegmenter(SchemaPin& pin, std::size_t position);
    const CompiledSchema& compile(SchemaPin& pin);
    std::shared_ptr<KovraSchema> load(std::size_t position);

    GenericResolver::Impl& impl_;
    ThreadPins& pins_;
    const core::ReadingTrees reading_;
    Depth depth_;
    const SchemaView* view_ = nullptr;
    static constexpr int kStarts = 8;
    int starts_ = 1;  // the call's starts so far, this one included
    // The thread's pins for view_: kept alive, and in place, by the thread
    // until the outermost call ends, whatever a nested call replaces.
    SchemaPin* schemas_ = nullptr;
    GroupPin* groups_ = nullptr;
    ThreadPooled<std::vector<std::size_t>, 4> candidates_;
    ThreadPooled<std::vector<std::size_t>, 4> found_;
};

}  // namespace kovra::resolvers
