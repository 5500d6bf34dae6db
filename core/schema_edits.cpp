#include <kovra/core/schema_edits.h>

#include <atomic>

namespace kovra::core {
namespace {

std::atomic<std::uint64_t> edits{0};
// Resolver calls running on this thread, nested ones included.
thread_local unsigned calls_reading = 0;

}  // namespace

void countSchemaEdit() { edits.fetch_add(1, std::memory_order_release); }

std::uint64_t schemaEditCount() { return edits.load(std::memory_order_acquire); }

ReadingTrees::ReadingTrees() { ++calls_reading; }

ReadingTrees::~ReadingTrees() { --calls_reading; }

bool readingTreesOnThisThread() { return calls_reading != 0; }

}  // namespace kovra::core
