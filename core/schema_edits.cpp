#include <kovra/core/schema_edits.h>

namespace kovra::core {
namespace {

// Resolver calls running on this thread, nested ones included.
thread_local unsigned calls_reading = 0;

}  // namespace

ReadingTrees::ReadingTrees() { ++calls_reading; }

ReadingTrees::~ReadingTrees() { --calls_reading; }

bool readingTreesOnThisThread() { return calls_reading != 0; }

}  // namespace kovra::core
