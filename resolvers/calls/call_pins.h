#pragma once

// One public call of a resolver, and what each thread keeps between its
// calls so that a warm call finds its schemas without a lock and without
// writing memory that other threads' calls write: the resolver's view of its
// schemas (schema_view.h) and, for each schema, the built schema, its slot,
// the snapshot last read and its segmenter. Each is checked against a
// counter that a change moves (the registry's tables, the slot's generation,
// the registry's functors, the schemas' metadata) and found again once it
// moved. Every such counter moves only once the change it stands for is in
// place, so what a call finds current is what it reads.
//
// A call reads each candidate by a snapshot whose metadata is the one the
// view ranked the candidates by: a snapshot that reads otherwise (an edit
// raced the call) starts the call over. The first start over takes the view
// the resolver shares, made anew; a later one makes a view of the call's
// own, which holds the snapshots it judged the built schemas by, and the call
// reads those (HeldSchemas). Such a call ends: it starts over again only
// for a schema built after its view was made and edited before the call
// read it, which its next view holds, so at most once per schema.
//
// What a call replaces is kept until the outermost call on the thread ends:
// a call made from a functor may replace what the call that ran the functor
// still reads. What a thread keeps of a resolver belongs to the resolver
// (SharedCalls::thread_pins) and ends with it, or with the thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/schema_edits.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "../../core/record_readers.h"
#include "schema_view.h"
#include "../snapshot/snapshot.h"
#include "../common/thread_pooled.h"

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
    // Held by a call's own view: the schema and snapshot it was judged by
    // are read whatever changed since.
    bool held = false;
};

// The segmenter of one segmenter group of a view, for matching.
struct GroupPin {
    std::uint64_t tables = 0;
    std::shared_ptr<ISegmenter> segmenter;
};

// What one thread keeps of one resolver.
struct ResolverPins {
    std::shared_ptr<const SchemaView> view;
    std::vector<SchemaPin> schemas;  // by position in view
    std::vector<GroupPin> groups;    // by segmenter group of view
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
        if (pin.tables != tables && !pin.held) findSchema(pin, position, tables);
        return pin.schema.get();
    }

    // Its segmenter; null when the registry has none, which is looked up,
    // and logged, again each time.
    ISegmenter* segmenter(std::size_t position) {
        SchemaPin& pin = schemas_[position];
        if (pin.segmenter && pin.segmenter_tables == impl_.registry->tablesVersion()) return pin.segmenter.get();
        return findSegmenter(pin, position);
    }

    // The snapshot of the schema that schema(position) found built, read as
    // the view judged the schema: compiled when a record it read was edited
    // or the functors changed. Null when it reads otherwise: an edit raced
    // the call, which then starts over (startOver) and asks for its
    // candidates again.
    const CompiledSchema* judgedSnapshot(std::size_t position) {
        const CompiledSchema& found = snapshot(position);
        if (schemas_[position].judged == found.info) return &found;
        return judgeAgain(position, found);
    }

    // After judgedSnapshot gave null: the view to start again with.
    void startOver();

private:
    // The snapshot as it stands, whatever metadata it holds.
    const CompiledSchema& snapshot(std::size_t position) {
        SchemaPin& pin = schemas_[position];
        const CompiledSchema* kept = pin.snapshot.get();
        if (kept && kept->generation == pin.slot->generation.load(std::memory_order_acquire) &&
            kept->functor_version == impl_.registry->functorVersion())
            return *kept;
        return compile(pin);
    }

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

    // A view of the call's own, the schemas it holds and the call's pins of it.
    struct OwnView {
        HeldSchemas held;
        std::shared_ptr<const SchemaView> view;
        std::vector<SchemaPin> schemas;
        std::vector<GroupPin> groups;
    };

    void bind();
    void bindOwn();
    const CompiledSchema* judgeAgain(std::size_t position, const CompiledSchema& found);
    void findSchema(SchemaPin& pin, std::size_t position, std::uint64_t tables);
    ISegmenter* findSegmenter(SchemaPin& pin, std::size_t position);
    const CompiledSchema& compile(SchemaPin& pin);
    std::shared_ptr<KovraSchema> load(std::size_t position);
    // Whether the resolver refused the schema of that stored uid.
    bool refused(const std::string& uid) const;

    GenericResolver::Impl& impl_;
    ThreadPins& pins_;
    const core::ReadingTrees reading_;
    Depth depth_;
    const SchemaView* view_ = nullptr;
    // The starts that take the view the resolver shares; later ones make
    // one of their own.
    static constexpr int kSharedStarts = 2;
    int starts_ = 1;  // the call's starts so far, this one included
    // The thread's pins for view_: kept alive, and in place, by the thread
    // until the outermost call ends, whatever a nested call replaces; or the
    // call's own.
    SchemaPin* schemas_ = nullptr;
    GroupPin* groups_ = nullptr;
    std::unique_ptr<OwnView> own_;
    ThreadPooled<std::vector<std::size_t>, 4> candidates_;
    ThreadPooled<std::vector<std::size_t>, 4> found_;
};

}  // namespace kovra::resolvers
