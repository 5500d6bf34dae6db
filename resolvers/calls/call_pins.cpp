/*
 * Keeps, per thread, the pins each resolver call reads. ThreadPins finds a resolver's ResolverPins
 * through an eight-entry list of recent resolvers, falling back to a locked per-resolver map. It
 * holds everything a call replaces until the outermost call on the thread ends. ResolverCall binds
 * to the shared view, or after kSharedStarts starts to a view of its own, then finds schemas,
 * segmenters and snapshots lazily, each checked against the registry's counters. When the thread
 * ends, its pins are taken out of every resolver still alive.
 */
#include "call_pins.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include "shared_calls.h"
#include "../snapshot/snapshot_slot.h"

namespace kovra::resolvers {

struct ThreadPins {
    ThreadPins() = default;
    ThreadPins(const ThreadPins&) = delete;
    ThreadPins& operator=(const ThreadPins&) = delete;
    ~ThreadPins();

    // The thread's pins of the resolvers it called last, found without a
    // lock; the one used least lately gives way. The pins belong to the
    // resolver: an entry of a resolver that ended is never found again
    // (SharedCalls::id is never reused) and is not read.
    struct Recent {
        std::uint64_t resolver = 0;  // SharedCalls::id; 0 while unused
        std::uint64_t last_used = 0;
        ResolverPins* pins = nullptr;
    };
    std::array<Recent, 8> recent;
    // Moves by one on each lookup that finds or adds an entry. An unused entry keeps last_used 0,
    // so it is taken before any used one.
    std::uint64_t clock = 0;
    // Every resolver the thread keeps pins in, to take them out as it ends.
    std::vector<std::weak_ptr<SharedCalls>> joined;
    unsigned depth = 0;
    // What calls replaced, freed when the outermost call ends.
    std::vector<std::shared_ptr<const void>> replaced;
    std::vector<std::vector<SchemaPin>> replaced_schemas;
    std::vector<std::vector<GroupPin>> replaced_groups;

    // The old pointer goes into replaced rather than being dropped. An outer call that still holds
    // a raw pointer to it then keeps a live object.
    template <class T>
    void replace(std::shared_ptr<T>& pinned, std::shared_ptr<T> fresh) {
        if (pinned) replaced.push_back(std::move(pinned));
        pinned = std::move(fresh);
    }

    // Keeps the entry's pins in place for the calls that read them, and
    // empties it.
    void release(ResolverPins& entry) {
        if (entry.view) replaced.push_back(std::move(entry.view));
        if (!entry.schemas.empty()) replaced_schemas.push_back(std::move(entry.schemas));
        if (!entry.groups.empty()) replaced_groups.push_back(std::move(entry.groups));
        // These make the entry surely empty, since a moved-from vector is only valid, not
        // guaranteed empty.
        entry.view = nullptr;
        entry.schemas.clear();
        entry.groups.clear();
    }

    // On a miss, the entry used least lately, or the first unused one, is overwritten. The
    // resolver it named loses only this fast path, since its pins stay in that resolver's map.
    ResolverPins& pinsOf(const std::shared_ptr<SharedCalls>& shared) {
        Recent* oldest = &recent.front();
        for (Recent& entry : recent) {
            if (entry.resolver == shared->id) {
                entry.last_used = ++clock;
                return *entry.pins;
            }
            if (entry.last_used < oldest->last_used) oldest = &entry;
        }
        ResolverPins& pins = join(shared);
        *oldest = Recent{shared->id, ++clock, &pins};
        return pins;
    }

    // The thread's pins in the resolver, added on its first call there.
    ResolverPins& join(const std::shared_ptr<SharedCalls>& shared) {
        ResolverPins* pins = nullptr;
        bool added = false;
        {
            std::lock_guard<std::mutex> lock(shared->pinning);
            auto& mine = shared->thread_pins[this];
            if (!mine) {
                mine = std::make_unique<ResolverPins>();
                added = true;
            }
            pins = mine.get();
        }
        if (added) {
            // Expired resolvers are dropped only when a new one is joined, so the list tracks live
            // resolvers rather than every one ever called.
            joined.erase(std::remove_if(joined.begin(), joined.end(), [](const auto& weak) { return weak.expired(); }),
                         joined.end());
            joined.push_back(shared);
        }
        return *pins;
    }
};

// Moving the pins into mine lets them be destroyed at the end of each pass, after the lock is
// released.
ThreadPins::~ThreadPins() {
    for (const auto& weak : joined) {
        const std::shared_ptr<SharedCalls> shared = weak.lock();
        if (!shared) continue;
        std::unique_ptr<ResolverPins> mine;
        {
            std::lock_guard<std::mutex> lock(shared->pinning);
            const auto found = shared->thread_pins.find(this);
            if (found == shared->thread_pins.end()) continue;
            mine = std::move(found->second);
            shared->thread_pins.erase(found);
        }
    }
}

SharedCalls::~SharedCalls() = default;

namespace {

ThreadPins& threadPins() {
    thread_local ThreadPins pins;
    return pins;
}

// The resolver's view as of `edits`, made when the one it shares is older.
std::shared_ptr<const SchemaView> currentView(GenericResolver::Impl& impl, std::uint64_t edits) {
    SharedCalls& shared = *impl.shared;
    std::lock_guard<std::mutex> lock(shared.loading);
    if (!shared.view || shared.view->infoEdits() < edits)
        shared.view = std::make_shared<const SchemaView>(impl.loader, *impl.registry, edits);
    return shared.view;
}

}  // namespace

ResolverCall::Depth::Depth(ThreadPins& pins) : pins_(pins) { ++pins_.depth; }

ResolverCall::Depth::~Depth() {
    // A nested call ending leaves everything in place; only the outermost frees what any of them
    // replaced.
    if (--pins_.depth > 0) return;
    pins_.replaced.clear();
    pins_.replaced_schemas.clear();
    pins_.replaced_groups.clear();
}

// pins_ is initialized before depth_, so the call is counted before ensureInitialized or bind can
// throw. If either throws, depth_'s destructor undoes the count.
ResolverCall::ResolverCall(GenericResolver::Impl& impl) : impl_(impl), pins_(threadPins()), depth_(pins_) {
    impl_.ensureInitialized();
    bind();
}

ResolverCall::~ResolverCall() = default;

// Rebinds only when the schema metadata edits differ from those of the entry's view. schemas_ and
// groups_ are taken afresh each time, because resize gives new arrays.
void ResolverCall::bind() {
    ResolverPins& entry = pins_.pinsOf(impl_.shared);
    const std::uint64_t edits = core::schemaInfoEdits();
    if (!entry.view || entry.view->infoEdits() != edits) {
        std::shared_ptr<const SchemaView> view = currentView(impl_, edits);
        if (view != entry.view) {
            pins_.release(entry);
            entry.schemas.resize(view->size());
            entry.groups.resize(view->groupCount());
            entry.view = std::move(view);
        }
    }
    view_ = entry.view.get();
    schemas_ = entry.schemas.data();
    groups_ = entry.groups.data();
}

// The first kSharedStarts starts bind to the shared view; later ones make a view of the call's
// own.
void ResolverCall::startOver() {
    ++starts_;
    if (starts_ <= kSharedStarts)
        bind();
    else
        bindOwn();
}

// The own view is made under the loading lock with own.held passed in. Each position found in
// held, unless refused, gets a pin filled from it and marked held, so compile returns that
// snapshot as it is.
void ResolverCall::bindOwn() {
    if (!own_) {
        own_ = std::make_unique<OwnView>();
    } else {
        // Kept, as what a call replaces is, until the outermost call ends.
        pins_.replaced.push_back(std::move(own_->view));
        pins_.replaced_schemas.push_back(std::move(own_->schemas));
        pins_.replaced_groups.push_back(std::move(own_->groups));
    }
    OwnView& own = *own_;
    {
        std::lock_guard<std::mutex> lock(impl_.shared->loading);
        own.view = std::make_shared<const SchemaView>(impl_.loader, *impl_.registry, core::schemaInfoEdits(),
                                                      &own.held);
    }
    const SchemaView& view = *own.view;
    own.schemas = std::vector<SchemaPin>(view.size());
    own.groups = std::vector<GroupPin>(view.groupCount());
    const std::uint64_t tables = impl_.registry->tablesVersion();
    for (std::size_t position = 0; position < view.size(); ++position) {
        const auto found = own.held.find(&view.storedUid(position));
        // A schema the resolver refused stays refused (load).
        if (found == own.held.end() || refused(view.storedUid(position))) continue;
        SchemaPin& pin = own.schemas[position];
        pin.tables = tables;
        pin.schema = found->second.schema;
        pin.slot = found->second.slot;
        pin.snapshot = found->second.snapshot;
        // judged is the held snapshot's own info, so judge reads the pin as Alike at once.
        pin.judged = pin.snapshot->info;
        pin.held = true;
    }
    view_ = &view;
    schemas_ = own.schemas.data();
    groups_ = own.groups.data();
}

// Returns the snapshot when the view reads its metadata as it judged the schema. Otherwise it
// returns null and, when the call has its own view, records the pin's schema, slot and snapshot in
// held.
const CompiledSchema* ResolverCall::judgeAgain(std::size_t position, const CompiledSchema& found) {
    SchemaPin& pin = schemas_[position];
    if (view_->judgedAs(position, *found.info)) {
        pin.judged = found.info;
        return &found;
    }
    // A schema built since the call's own view was made, and edited since:
    // the next view holds it as the call found it.
    if (own_) own_->held.emplace(&view_->storedUid(position), HeldSchema{pin.schema, pin.slot, pin.snapshot});
    return nullptr;
}

namespace {

// The view's segmenters as the thread keeps them, by segmenter group; a uid
// the registry has no segmenter for is looked up, and logged, each time.
class PinnedSegmenters final : public core::detail::SegmenterFinder {
public:
    PinnedSegmenters(core::Registry& registry, GroupPin* groups, ThreadPins& pins)
        : registry_(registry), groups_(groups), pins_(pins) {}

    // A group's segmenter is reused while the tables version is unchanged. One without a group is
    // looked up each time and kept in replaced, so the pointer returned stays alive until the
    // outermost call ends.
    ISegmenter* find(const std::string& uid, std::size_t group) override {
        const std::uint64_t tables = registry_.tablesVersion();
        if (group != kNoGroup) {
            GroupPin& pin = groups_[group];
            if (pin.segmenter && pin.tables == tables) return pin.segmenter.get();
        }
        auto found = registry_.getSegmenter(uid);
        if (!found) return nullptr;
        if (group == kNoGroup) {
            pins_.replaced.push_back(found);
            return found.get();
        }
        GroupPin& pin = groups_[group];
        pins_.replace(pin.segmenter, std::move(found));
        pin.tables = tables;
        return pin.segmenter.get();
    }

private:
    core::Registry& registry_;
    GroupPin* groups_;
    ThreadPins& pins_;
};

}  // namespace

// With several patterns, each pattern's matches are appended in order. Example: pattern a fits
// positions 2 and 5 and pattern b fits 5, so out is 2, 5, 5.
const std::vector<std::size_t>& ResolverCall::candidates(const std::optional<std::vector<std::string>>& patterns,
                                                         const std::optional<std::string>& path) {
    PinnedSegmenters segmenters(*impl_.registry, groups_, pins_);
    std::vector<std::size_t>& out = candidates_.get();
    if (!patterns || patterns->empty()) {
        view_->match(segmenters, std::nullopt, path, out);
    } else if (patterns->size() == 1) {
        view_->match(segmenters, patterns->front(), path, out);
    } else {
        out.clear();
        std::vector<std::size_t>& found = found_.get();
        for (const auto& pattern : *patterns) {
            view_->match(segmenters, pattern, path, found);
            out.insert(out.end(), found.begin(), found.end());
        }
    }
    return out;
}

// The atomic flag lets the usual case, nothing refused, skip the reports lock.
bool ResolverCall::refused(const std::string& uid) const {
    SharedCalls& shared = *impl_.shared;
    if (!shared.any_refused.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(shared.reports);
    return impl_.refused_schemas.count(uid) > 0;
}

std::shared_ptr<KovraSchema> ResolverCall::load(std::size_t position) {
    const KovraSchemaInfo& info = view_->info(position);
    const std::string& uid = view_->storedUid(position);
    SharedCalls& shared = *impl_.shared;
    if (refused(uid)) return nullptr;
    // A schema the registry already holds is taken without the loading lock. Only building one
    // takes it, so builds through this resolver run one at a time.
    if (auto built = impl_.registry->getSchema(uid)) return built;
    try {
        std::lock_guard<std::mutex> lock(shared.loading);
        return impl_.loader.loadSchema(uid);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        impl_.logRefusal(info, "schema '" + info.uid + "'", error);
        std::lock_guard<std::mutex> lock(shared.reports);
        impl_.refused_schemas.insert(uid);
        shared.any_refused.store(true, std::memory_order_release);
        return nullptr;
    }
}

// A different schema, or none, replaces the slot, snapshot and schema, with the snapshot emptied
// so snapshot() compiles anew. The same schema whose slot is detached gets a new slot. tables is
// stored either way, so the next lookup waits for the tables to move.
void ResolverCall::findSchema(SchemaPin& pin, std::size_t position, std::uint64_t tables) {
    std::shared_ptr<KovraSchema> found = load(position);
    if (found != pin.schema) {
        pins_.replace(pin.slot, found ? core::snapshotSlot(*found, impl_.registry->id()) : nullptr);
        pins_.replace(pin.snapshot, {});
        pins_.replace(pin.schema, std::move(found));
    } else if (found && pin.slot && pin.slot->detached.load(std::memory_order_acquire)) {
        // Dropped by the registry and stored again: a slot of its own anew.
        pins_.replace(pin.slot, core::snapshotSlot(*found, impl_.registry->id()));
        pins_.replace(pin.snapshot, {});
    }
    pin.tables = tables;
}

ISegmenter* ResolverCall::findSegmenter(SchemaPin& pin, std::size_t position) {
    const std::uint64_t tables = impl_.registry->tablesVersion();
    auto found = impl_.registry->getSegmenter(view_->info(position).segmenter_uid);
    if (!found) return nullptr;
    pins_.replace(pin.segmenter, std::move(found));
    pin.segmenter_tables = tables;
    return pin.segmenter.get();
}

// A held pin answers with the snapshot it was given. Otherwise the new snapshot replaces the old
// one, which stays alive until the outermost call ends.
const CompiledSchema& ResolverCall::compile(SchemaPin& pin) {
    if (pin.held) return *pin.snapshot;
    auto made = compiledSchema(*pin.schema, *impl_.registry, pin.slot);
    pins_.replace(pin.snapshot, std::move(made));
    return *pin.snapshot;
}

}  // namespace kovra::resolvers
