#pragma once

// The fields of a schema that the steps of a call read besides the shape of
// its tree: its metadata (uid, root, segmenter) and its configuration, taken
// from the snapshot the call holds, or from the schema a caller driving single
// steps gives (which may be none).

#include <memory>
#include <string>

#include <kovra/core/schema_records.h>

#include "snapshot.h"

namespace kovra::resolvers {

struct SchemaFields {
    const KovraSchemaInfo* info = nullptr;
    const KovraConfig* config = nullptr;

    static SchemaFields of(const CompiledSchema& compiled) { return {compiled.info.get(), compiled.config.get()}; }
    static SchemaFields of(const std::shared_ptr<KovraSchema>& schema) {
        if (!schema) return {};
        return {&schema->info, &schema->config};
    }

    // The segment's own fields and what is compiled of them.
    static const SegmentCore& core(const CompiledSegment& segment) { return *segment.core; }
    static const KovraSegment& def(const CompiledSegment& segment) { return segment.core->def; }

    bool known() const { return info != nullptr; }
    const std::string& uid() const { return info ? info->uid : none(); }
    const std::string& rootPath() const { return info ? info->root_path : none(); }
    const KovraConfig& configuration() const {
        static const KovraConfig& kNoConfig = *new KovraConfig;  // never destroyed, for calls during exit
        return config ? *config : kNoConfig;
    }

private:
    static const std::string& none() {
        static const std::string& kNone = *new std::string;  // never destroyed, as above
        return kNone;
    }
};

}  // namespace kovra::resolvers
