#pragma once

// What the threads calling one resolver share. A warm call takes no lock: it
// reads the flag of the first preload, and each thread keeps the view of the
// resolver's schemas and what it found of each schema (call_pins.h),
// checking them against counters that edits move. Only what a call does for
// the first time after a change (a preload, a view made, a schema built, a
// report written) takes one of the locks below, and none is held while a
// call runs a functor or a segmenter.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "schema_view.h"

namespace kovra::resolvers {

struct ResolverPins;

struct SharedCalls {
    SharedCalls();
    ~SharedCalls();
    SharedCalls(const SharedCalls&) = delete;
    SharedCalls& operator=(const SharedCalls&) = delete;

    // Tells the resolver's entries in each thread's pins apart; never reused.
    const std::uint64_t id;

    // Set once the loader has preloaded; the preload runs under `preloading`.
    std::atomic<bool> preloaded{false};
    std::mutex preloading;

    // Guards `view` and every use of the loader that changes it: building a
    // schema, making a view.
    std::mutex loading;
    std::shared_ptr<const SchemaView> view;

    // Guards the resolver's sets of refused schemas, templates and trees and
    // of patterns reported, while calls of several threads may add to them.
    std::mutex reports;
    // Whether any schema was refused: a call looks at the set only then.
    std::atomic<bool> any_refused{false};

    // What each thread keeps of the resolver (call_pins.h), by the thread's
    // pins: added by a thread's first call, taken out when the thread ends,
    // freed with the resolver otherwise. Only the thread reads its own, and
    // without the lock: the map's changes leave it in place.
    std::mutex pinning;
    std::unordered_map<const void*, std::unique_ptr<ResolverPins>> thread_pins;
};

}  // namespace kovra::resolvers
