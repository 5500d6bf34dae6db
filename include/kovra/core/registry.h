#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// The named catalogue of functors, segmenters and schemas. Not synchronised:
// one thread at a time, except for instance().
class KOVRA_API Registry {
public:
    explicit Registry(const std::string& name);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The process-wide registry of that name, created on first request and
    // never destroyed.
    static Registry& instance(const std::string& name);

    const std::string& name() const;

    void registerFunctor(const KovraFunctorInfo& info, FunctorFactory factory);
    void registerSegmenter(const ExternalResource& info, SegmenterFactory factory);
    void registerSchema(const KovraSchemaInfo& info);

    std::optional<KovraFunctorInfo> getFunctorInfo(const std::string& name) const;
    std::optional<ExternalResource> getSegmenterInfo(const std::string& name) const;
    std::shared_ptr<IFunctor> getFunctor(const std::string& name);
    std::shared_ptr<ISegmenter> getSegmenter(const std::string& name);
    std::optional<KovraSchemaInfo> getSchemaInfo(const std::string& uid) const;
    std::shared_ptr<KovraSchema> getSchema(const std::string& uid) const;
    void cacheSchema(const std::string& uid, std::shared_ptr<KovraSchema> schema);
    std::vector<std::string> getAllFunctorUids() const;

    void clear();
    void clearCache();

private:
    std::string registry_name;
    std::map<std::string, KovraFunctorInfo> functor_infos;
    std::map<std::string, std::shared_ptr<IFunctor>> functor_instances;
    std::map<std::string, FunctorFactory> functor_factories;
    std::map<std::string, ExternalResource> segmenter_infos;
    std::map<std::string, std::shared_ptr<ISegmenter>> segmenter_instances;
    std::map<std::string, SegmenterFactory> segmenter_factories;
    std::map<std::string, KovraSchemaInfo> schema_infos;
    std::map<std::string, std::shared_ptr<KovraSchema>> schemas;
};

}  // namespace kovra::core
