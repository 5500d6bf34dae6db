#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// The named catalogue of functors, segmenters and schemas. Safe to use from
// several threads at once: the tables are read and written under a lock that
// is held only for the table access itself, never while a factory runs or an
// instance or factory that a change drops is destroyed (either may call back
// into the registry, or wait for a lock of the caller's, such as Python's).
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
    // Stores the schema under the uid, replacing any. Storing one again, the
    // same object or another, makes every resolver read the tree it stores
    // afresh: the way to have a change made in place seen (schema_edits.h).
    void cacheSchema(const std::string& uid, std::shared_ptr<KovraSchema> schema);
    // Caches the schema unless one is cached under the uid already, and
    // returns the one cached: callers that built the same schema at once all
    // go on with one object.
    std::shared_ptr<KovraSchema> cacheSchemaIfAbsent(const std::string& uid,
                                                     std::shared_ptr<KovraSchema> schema);
    std::vector<std::string> getAllFunctorUids() const;

    // Moves whenever what a rule's expressions find by a functor's name may
    // have changed: its metadata registered anew with other values, or the
    // instances cleared. A factory registered again for a uid whose metadata
    // stands changes nothing a call sees: an instance already made is kept
    // until clearCache(), and the parsed rules read only the metadata. No two
    // registries ever share a value.
    std::uint64_t functorVersion() const { return functor_version.load(std::memory_order_acquire); }

    // Moves with every change of any of the registry's tables (metadata,
    // factories, instances, built schemas). No two registries ever share a
    // value: what a thread found in the registry is still right while it stands.
    std::uint64_t tablesVersion() const { return tables_version.load(std::memory_order_acquire); }
    // A number of the registry's own, never another registry's.
    std::uint64_t id() const { return registry_id; }

    void clear();
    void clearCache();

private:
    // Factories are shared so that one is called outside the lock without
    // being copied, and stays alive while it runs though it is replaced.
    template <class Factory>
    using SharedFactory = std::shared_ptr<const Factory>;

    std::string registry_name;
    std::map<std::string, KovraFunctorInfo> functor_infos;
    std::map<std::string, std::shared_ptr<IFunctor>> functor_instances;
    std::map<std::string, SharedFactory<FunctorFactory>> functor_factories;
    std::map<std::string, ExternalResource> segmenter_infos;
    std::map<std::string, std::shared_ptr<ISegmenter>> segmenter_instances;
    std::map<std::string, SharedFactory<SegmenterFactory>> segmenter_factories;
    std::map<std::string, KovraSchemaInfo> schema_infos;
    std::map<std::string, std::shared_ptr<KovraSchema>> schemas;
    // Guards the nine tables above; readers share it.
    mutable std::shared_mutex tables_mutex;
    // Both move under tables_mutex, in the hold that makes the change they
    // announce: a reader that sees a new value and then looks into a table,
    // which takes the lock, reads the change.
    std::atomic<std::uint64_t> functor_version;
    std::atomic<std::uint64_t> tables_version;
    const std::uint64_t registry_id;

    // Under tables_mutex, after a table changed.
    void tablesChanged();
};

}  // namespace kovra::core
