#include <kovra/core/schema_edits.h>

#include <atomic>

namespace kovra::core {
namespace {

std::atomic<std::uint64_t> edits{0};

}  // namespace

void countSchemaEdit() { edits.fetch_add(1, std::memory_order_release); }

std::uint64_t schemaEditCount() { return edits.load(std::memory_order_acquire); }

}  // namespace kovra::core
