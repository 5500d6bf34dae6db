#pragma once

// The fields of a schema that the steps of a call read besides the shape of
// its tree: its metadata (uid, root, segmenter), its configuration and the
// cores of its segments, taken from the snapshot the call holds, or from the
// schema a caller driving single steps gives (which may be none) and the
// segments compiled for it.

#include <memory>
#include <string>

#include <kovra/core/schema_records.h>

#include "compiled_schema.h"

namespace kovra::resolvers {

struct SchemaFields {
    const KovraSchemaInfo* info = nullptr;
    const KovraConfig* config = nullptr;
    const CoreTable* cores = nullptr;

    static SchemaFields of(const CompiledSchema& compiled) {
        return {&compiled.info, &compiled.config, &compiled.cores};
    }
    static SchemaFields of(const std::shared_ptr<KovraSchema>& schema, const LooseSegments& loose) {
        if (!schema) return {nullptr, nullptr, &loose.cores()};
        return {&schema->info, &schema->config, &loose.cores()};
    }

    // The segment's own fields and what is compiled of them.
    const SegmentCore& core(const CompiledSegment& segment) const { return (*cores)[segment.core]; }
    const KovraSegment& def(const CompiledSegment& segment) const { return core(segment).def; }

    bool known() const { return info != nullptr; }
    const std::string& uid() const { return info ? info->uid : none(); }
    const std::string& rootPath() const { return info ? info->root_path : none(); }
    const KovraConfig& configuration() const {
        static const KovraConfig kNoConfig;
        return config ? *config : kNoConfig;
    }

private:
    static const std::string& none() {
        static const std::string kNone;
        return kNone;
    }
};

}  // namespace kovra::resolvers
