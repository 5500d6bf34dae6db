/*
 * Shares compiled segment cores between snapshots by content. sharedCore hashes a segment's own
 * fields together with the compile mode, then looks in one process-wide table for a live core
 * whose mode fits and whose fields are equal. When none is found it compiles a core and records
 * it. The table holds only weak references, so a core lives only while some snapshot holds it, and
 * entries whose core has been freed are swept out when the table doubles. Compiles that bring
 * graphs of their own source skip the table entirely. Every table access is made under the table's
 * single mutex.
 */
#include "shared_cores.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "segment_fields.h"
#include "snapshot_counts.h"

namespace kovra::resolvers {
namespace {

// Folds `value` into `seed` using the seed's own shifted bits, so the same values mixed in another
// order give another result.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// What tells most segments apart cheaply; equal fields are then compared whole.
std::size_t contentHash(const KovraSegment& def, const CoreMode& mode) {
    const std::hash<std::string> text;
    std::size_t seed = std::hash<std::uint64_t>()(mode.functor_version);
    mix(seed, mode.case_insensitive);
    mix(seed, text(def.name));
    // An absent pattern still mixes a fixed value, so every segment mixes the same number of
    // steps.
    mix(seed, def.pattern ? text(*def.pattern) : 1);
    mix(seed, text(def.endpoint));
    mix(seed, text(def.template_name));
    mix(seed, static_cast<std::size_t>(def.flags));
    // Only the rule counts are mixed, not the rules themselves: segments with equal counts but
    // different rules share a hash and are told apart by sameOwnFields in find.
    mix(seed, def.parse.size());
    mix(seed, def.format.size());
    // Only target keys are hashed; the targets themselves are compared whole on a hash match.
    for (const auto& [key, target] : def.targets) mix(seed, text(key));
    for (const auto& key : def.format_update_keys) mix(seed, text(key));
    return seed;
}

class CoreTable {
public:
    // Walks every entry under the hash, skipping freed cores and collisions. lock() returns a
    // strong reference, so a found core cannot be freed once the mutex is released.
    std::shared_ptr<const SegmentCore> find(std::size_t hash, const KovraSegment& def, const CoreMode& mode) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto [first, last] = entries_.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (auto core = it->second.lock())
                if (mode.fits(*core) && sameOwnFields(def, core->def)) return core;
        return nullptr;
    }

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

    // emplace always adds: two threads that both missed in find each keep their core under the
    // same hash, and find returns the first live match.
    void keep(std::size_t hash, const std::shared_ptr<const SegmentCore>& core) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.emplace(hash, core);
        // Entries whose core is freed are swept once the table has doubled.
        if (entries_.size() >= 2 * swept_size_) {
            for (auto it = entries_.begin(); it != entries_.end();)
                it = it->second.expired() ? entries_.erase(it) : std::next(it);
            swept_size_ = std::max<std::size_t>(entries_.size(), kFirstSweep);
        }
    }

private:
    static constexpr std::size_t kFirstSweep = 64;
    std::mutex mutex_;
    std::unordered_multimap<std::size_t, std::weak_ptr<const SegmentCore>> entries_;
    std::size_t swept_size_ = kFirstSweep;
};

// Created on first call; the initialization of a function-local static is thread-safe.
CoreTable& coreTable() {
    // Never destroyed: a snapshot may be freed while the process exits.
    static auto* table = new CoreTable();
    return *table;
}

}  // namespace

std::size_t sharedCoreEntries() { return coreTable().size(); }

// `def` is taken by value so that it can be moved into compileCore.
std::shared_ptr<const SegmentCore> sharedCore(KovraSegment def, const CoreMode& mode, const Graphs& graphs) {
    // A caller's own graph source makes the core depend on more than its fields, so it is compiled
    // fresh and never kept.
    if (graphs.source) return compileCore(std::move(def), mode, graphs);
    // The hash and the lookup both read `def` before it is moved below; swapping this order would
    // hash a moved-from segment.
    const std::size_t hash = contentHash(def, mode);
    CoreTable& table = coreTable();
    if (auto found = table.find(hash, def, mode)) return found;
    auto made = compileCore(std::move(def), mode, graphs);
    // Kept under the hash of the fields as they were before the move, so a later equal segment
    // finds it.
    table.keep(hash, made);
    return made;
}

}  // namespace kovra::resolvers
