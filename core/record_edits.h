#pragma once

// Writing the records of a schema's tree while resolvers may read it: the
// field is changed under the lock of tree edits, and the record is then told
// as edited, so that the next call of every resolver compiles it again. The
// writers are the Python module's setters; C++ callers assign fields and
// store the schema again instead (Registry::cacheSchema).

#include <mutex>

#include <kovra/core/export.h>

namespace kovra {
struct KovraConfig;
struct KovraSchema;
struct KovraSchemaInfo;
struct KovraSegment;
}  // namespace kovra

namespace kovra::core {

// Held while a record of a schema's tree is edited or read to be compiled.
// Never held while a caller's code runs, nor while waiting for any other
// lock.
KOVRA_API std::mutex& treeEditMutex();

// Under treeEditMutex, after fields of the record changed: it is marked for
// every snapshot that read it. A record in no compiled schema marks nothing.
KOVRA_API void recordEdited(const KovraSegment& segment);
KOVRA_API void recordEdited(const KovraConfig& config);
KOVRA_API void recordEdited(const KovraSchemaInfo& info);
// After a field of the schema itself changed (its root segments, or its
// configuration or metadata assigned whole).
KOVRA_API void recordEdited(const KovraSchema& schema);

}  // namespace kovra::core
