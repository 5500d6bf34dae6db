#include <kovra/core/registry.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include <kovra/core/logging.h>
#include <kovra/functors/builtins.h>

#include "record_readers.h"

namespace kovra::core {
namespace {

// Counts every change to any registry's tables (and every registry's end),
// so that what a thread remembers having found knows when it may be out of
// date. Changes are made under the registry's lock.
std::atomic<std::uint64_t>& pluginTableChanges() {
    static std::atomic<std::uint64_t> changes{0};
    return changes;
}

void pluginTablesChanged() { pluginTableChanges().fetch_add(1, std::memory_order_relaxed); }

// The values of Registry::functorVersion, tablesVersion and id, drawn for
// every registry from one count: a registry made where another was freed
// never takes up its values.
std::uint64_t nextVersion() {
    static std::atomic<std::uint64_t> versions{0};
    return versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void moveVersion(std::atomic<std::uint64_t>& version) { version.store(nextVersion(), std::memory_order_release); }

// The instances (and built schemas) this thread found by name lately. A
// resolution asks for its schema, its segmenter and its functors at every
// step, and a name that is not a uid takes several table look-ups; while no
// table has changed, the answer is the one found before, read without taking
// the registry's lock.
template <class Instance>
struct RememberedInstances {
    struct Entry {
        const Registry* registry = nullptr;
        std::string name;
        std::uint64_t changes = 0;
        std::weak_ptr<Instance> instance;  // the cache of the registry owns it
    };
    static constexpr std::size_t kSize = 8;
    std::array<Entry, kSize> entries;
    std::size_t next = 0;
};

// `lookup` returns the instance and the count of changes it was found at,
// read under the same lock as the tables.
template <class Instance, class Lookup>
std::shared_ptr<Instance> rememberedLookup(const Registry* registry, const std::string& name, Lookup&& lookup) {
    thread_local RememberedInstances<Instance> remembered;
    const std::uint64_t changes = pluginTableChanges().load(std::memory_order_acquire);
    for (const auto& entry : remembered.entries)
        if (entry.registry == registry && entry.changes == changes && entry.name == name)
            if (auto instance = entry.instance.lock()) return instance;

    auto [found, found_at] = lookup();
    // A look-up that finds nothing is not remembered: it logs every time.
    if (found) {
        auto& entry = remembered.entries[remembered.next];
        remembered.next = (remembered.next + 1) % RememberedInstances<Instance>::kSize;
        entry.registry = registry;
        entry.name = name;
        entry.changes = found_at;
        entry.instance = found;
    }
    return found;
}

// Never destroyed: registries made by instance() live until the process ends.
std::map<std::string, std::unique_ptr<Registry>>& registryTable() {
    static auto* table = new std::map<std::string, std::unique_ptr<Registry>>();
    return *table;
}

std::mutex& registryTableMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

bool hasAlias(const KovraFunctorInfo& info, const std::string& name) {
    for (const auto& alias : info.aliases)
        if (alias == name) return true;
    return false;
}

bool nameMatches(const KovraFunctorInfo& info, const std::string& name) {
    return info.name == name || hasAlias(info, name);
}

bool nameMatches(const ExternalResource& info, const std::string& name) { return info.name == name; }

bool sameFunctorInfo(const KovraFunctorInfo& a, const KovraFunctorInfo& b) {
    return a.uid == b.uid && a.name == b.name && a.module == b.module && a.language == b.language &&
           a.package == b.package && a.aliases == b.aliases;
}

// Uid first, then a plain name (or alias), then "module.name" split at the
// last dot; a dotted name that fits nothing is not retried as a plain name.
// Points into the table, so that instance look-ups copy no metadata.
template <typename Info>
const Info* findInfoEntry(const std::map<std::string, Info>& infos, const std::string& name) {
    if (auto it = infos.find(name); it != infos.end()) return &it->second;
    const auto dot = name.rfind('.');
    if (name.empty() || dot == std::string::npos) {
        for (const auto& [uid, info] : infos)
            if (nameMatches(info, name)) return &info;
        return nullptr;
    }
    const std::string_view prefix(name.data(), dot);
    const std::string suffix = name.substr(dot + 1);
    for (const auto& [uid, info] : infos)
        if (nameMatches(info, suffix) && (info.module == prefix || info.package == prefix))
            return &info;
    return nullptr;
}

template <typename Info>
std::optional<Info> findInfo(const std::map<std::string, Info>& infos, const std::string& name) {
    if (const Info* info = findInfoEntry(infos, name)) return *info;
    return std::nullopt;
}

template <typename Factory>
using SharedFactory = std::shared_ptr<const Factory>;

template <typename Instance>
using InstanceTable = std::map<std::string, std::shared_ptr<Instance>>;

// What a look-up found under the lock: an instance, or the factory that
// makes it (called after the lock is released), or why there is neither.
template <typename Instance, typename Factory>
struct InstanceLookup {
    std::shared_ptr<Instance> instance;
    bool found = false;
    SharedFactory<Factory> factory;
    std::string uid;
    enum class Failure { None, NoFactory, NullFactory } failure = Failure::None;
    std::uint64_t changes = 0;
};

// Steps of getFunctor/getSegmenter that read the tables; the caller holds
// the lock, shared or not.
template <typename Instance, typename Factory, typename Info>
InstanceLookup<Instance, Factory> lookUpInstance(const InstanceTable<Instance>& instances,
                                                 const std::map<std::string, SharedFactory<Factory>>& factories,
                                                 const std::map<std::string, Info>& infos,
                                                 const std::string& name) {
    using Lookup = InstanceLookup<Instance, Factory>;
    Lookup lookup;
    lookup.changes = pluginTableChanges().load(std::memory_order_relaxed);
    if (auto it = instances.find(name); it != instances.end()) {
        lookup.instance = it->second;
        lookup.found = true;
        return lookup;
    }
    const Info* info = findInfoEntry(infos, name);
    lookup.uid = info ? info->uid : name;
    if (info) {
        if (auto it = instances.find(lookup.uid); it != instances.end()) {
            lookup.instance = it->second;
            lookup.found = true;
            return lookup;
        }
    }
    auto factory = factories.find(lookup.uid);
    if (factory == factories.end())
        lookup.failure = Lookup::Failure::NoFactory;
    else if (!factory->second || !*factory->second)
        lookup.failure = Lookup::Failure::NullFactory;
    else
        lookup.factory = factory->second;
    return lookup;
}

// The instance of a name: found under the shared lock, else made by its
// factory with no lock held and stored under the exclusive one. Threads that
// race to make one instance all go on with the first one stored.
template <typename Instance, typename Factory, typename Info>
std::pair<std::shared_ptr<Instance>, std::uint64_t> findInstance(
    std::shared_mutex& mutex, std::atomic<std::uint64_t>& tables_version, InstanceTable<Instance>& instances,
    const std::map<std::string, SharedFactory<Factory>>& factories, const std::map<std::string, Info>& infos,
    const std::string& name, const char* kind) {
    using Lookup = InstanceLookup<Instance, Factory>;
    Lookup lookup;
    {
        std::shared_lock<std::shared_mutex> lock(mutex);
        lookup = lookUpInstance<Instance, Factory>(instances, factories, infos, name);
    }
    if (lookup.found) return {std::move(lookup.instance), lookup.changes};
    if (lookup.failure == Lookup::Failure::NoFactory) {
        getLogger("kovra")->warn("No factory for {}: {}", kind, name);
        return {nullptr, 0};
    }
    if (lookup.failure == Lookup::Failure::NullFactory) {
        getLogger("kovra")->error("Null factory for {}: {} (resolved: {})", kind, name, lookup.uid);
        return {nullptr, 0};
    }
    std::shared_ptr<Instance> created = (*lookup.factory)();
    std::shared_ptr<Instance> kept;
    std::uint64_t changes = 0;
    {
        std::unique_lock<std::shared_mutex> lock(mutex);
        auto [entry, inserted] = instances.try_emplace(lookup.uid, created);
        kept = entry->second;
        if (inserted) {
            pluginTablesChanged();
            moveVersion(tables_version);
        }
        changes = pluginTableChanges().load(std::memory_order_relaxed);
    }
    // An instance that lost the race is dropped here, outside the lock.
    return {std::move(kept), changes};
}

// Built schemas the registry dropped keep nothing for it; a caller may hold
// on to them and edit them.
void detachAll(const std::map<std::string, std::shared_ptr<KovraSchema>>& dropped, std::uint64_t registry) {
    for (const auto& entry : dropped)
        if (entry.second) detachSnapshotSlot(*entry.second, registry);
}

// Moves what a change drops out of the tables, so that it is destroyed after
// the lock is released.
template <typename Table>
Table takeAll(Table& table) {
    Table taken;
    taken.swap(table);
    return taken;
}

}  // namespace

Registry::Registry(const std::string& name)
    : registry_name(name), functor_version(nextVersion()), tables_version(nextVersion()), registry_id(nextVersion()) {
    registerBuiltins(*this);
}

void Registry::tablesChanged() {
    pluginTablesChanged();
    moveVersion(tables_version);
}

Registry::~Registry() { pluginTablesChanged(); }

Registry& Registry::instance(const std::string& name) {
    std::lock_guard<std::mutex> lock(registryTableMutex());
    auto& table = registryTable();
    auto it = table.find(name);
    if (it == table.end()) it = table.emplace(name, std::make_unique<Registry>(name)).first;
    return *it->second;
}

const std::string& Registry::name() const { return registry_name; }

namespace {

// registerFunctor and registerSegmenter: metadata replaced whole, the factory
// only when one is given or none is stored yet. Returns whether the uid had
// metadata before, and hands the replaced factory back to be dropped outside
// the lock.
template <typename Info, typename Factory>
bool storeRegistration(std::map<std::string, Info>& infos,
                       std::map<std::string, SharedFactory<Factory>>& factories, const Info& info,
                       Factory&& factory, SharedFactory<Factory>& replaced) {
    auto [entry, added] = infos.insert_or_assign(info.uid, info);
    (void)entry;
    auto stored = factories.find(info.uid);
    if (!factory && stored != factories.end()) return !added;
    auto shared = std::make_shared<const Factory>(std::move(factory));
    if (stored == factories.end()) {
        factories.emplace(info.uid, std::move(shared));
    } else {
        replaced = std::move(stored->second);
        stored->second = std::move(shared);
    }
    return !added;
}

}  // namespace

void Registry::registerFunctor(const KovraFunctorInfo& info, FunctorFactory factory) {
    auto logger = getLogger("kovra");
    SharedFactory<FunctorFactory> replaced;
    bool updated = false;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        const auto before = functor_infos.find(info.uid);
        const bool same_info = before != functor_infos.end() && sameFunctorInfo(before->second, info);
        updated = storeRegistration(functor_infos, functor_factories, info, std::move(factory), replaced);
        tablesChanged();
        // Rules read the metadata alone, and an instance made by an earlier
        // factory is kept until the instances are cleared: only other
        // metadata changes what a rule finds.
        if (!same_info) moveVersion(functor_version);
    }
    if (updated) logger->debug("Functor '{}' metadata updated", info.uid);
}

void Registry::registerSegmenter(const ExternalResource& info, SegmenterFactory factory) {
    auto logger = getLogger("kovra");
    SharedFactory<SegmenterFactory> replaced;
    bool updated = false;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        updated = storeRegistration(segmenter_infos, segmenter_factories, info, std::move(factory), replaced);
        tablesChanged();
    }
    if (updated) logger->debug("Segmenter '{}' metadata updated", info.uid);
}

void Registry::registerSchema(const KovraSchemaInfo& info) {
    auto logger = getLogger("kovra");
    bool overwritten = false;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        overwritten = !schema_infos.insert_or_assign(info.uid, info).second;
        tablesChanged();
    }
    if (overwritten) logger->warn("Schema '{}' is being overwritten with new metadata", info.uid);
}

std::optional<KovraFunctorInfo> Registry::getFunctorInfo(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(tables_mutex);
    return findInfo(functor_infos, name);
}

std::optional<ExternalResource> Registry::getSegmenterInfo(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(tables_mutex);
    return findInfo(segmenter_infos, name);
}

std::shared_ptr<IFunctor> Registry::getFunctor(const std::string& name) {
    return rememberedLookup<IFunctor>(this, name, [&] {
        return findInstance<IFunctor, FunctorFactory>(tables_mutex, tables_version, functor_instances, functor_factories,
                                                      functor_infos, name, "functor");
    });
}

std::shared_ptr<ISegmenter> Registry::getSegmenter(const std::string& name) {
    return rememberedLookup<ISegmenter>(this, name, [&] {
        return findInstance<ISegmenter, SegmenterFactory>(tables_mutex, tables_version, segmenter_instances,
                                                          segmenter_factories,
                                                          segmenter_infos, name, "segmenter");
    });
}

std::optional<KovraSchemaInfo> Registry::getSchemaInfo(const std::string& uid) const {
    std::shared_lock<std::shared_mutex> lock(tables_mutex);
    if (auto it = schema_infos.find(uid); it != schema_infos.end()) return it->second;
    return std::nullopt;
}

std::shared_ptr<KovraSchema> Registry::getSchema(const std::string& uid) const {
    return rememberedLookup<KovraSchema>(this, uid, [&]() -> std::pair<std::shared_ptr<KovraSchema>, std::uint64_t> {
        std::shared_lock<std::shared_mutex> lock(tables_mutex);
        const std::uint64_t changes = pluginTableChanges().load(std::memory_order_relaxed);
        if (auto it = schemas.find(uid); it != schemas.end()) return {it->second, changes};
        return {nullptr, changes};
    });
}

void Registry::cacheSchema(const std::string& uid, std::shared_ptr<KovraSchema> schema) {
    KovraSchema* const stored = schema.get();
    bool replaced_elsewhere = false;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        // The schema replaced leaves with `schema`, after the lock is released.
        schemas[uid].swap(schema);
        tablesChanged();
        if (schema && schema.get() != stored)
            for (const auto& entry : schemas)
                if (entry.second == schema) replaced_elsewhere = true;
    }
    // A schema stored again may have been edited in place: its next
    // snapshot reads its tree afresh.
    if (stored) schemaStored(*stored);
    // The one it replaced keeps nothing for this registry, unless it is
    // stored under another uid as well.
    if (schema && schema.get() != stored && !replaced_elsewhere) detachSnapshotSlot(*schema, registry_id);
}

std::shared_ptr<KovraSchema> Registry::cacheSchemaIfAbsent(const std::string& uid,
                                                           std::shared_ptr<KovraSchema> schema) {
    std::unique_lock<std::shared_mutex> lock(tables_mutex);
    auto [entry, inserted] = schemas.try_emplace(uid, std::move(schema));
    if (inserted) tablesChanged();
    return entry->second;
}

std::vector<std::string> Registry::getAllFunctorUids() const {
    std::shared_lock<std::shared_mutex> lock(tables_mutex);
    std::vector<std::string> uids;
    uids.reserve(functor_infos.size());
    for (const auto& entry : functor_infos) uids.push_back(entry.first);
    return uids;
}

void Registry::clear() {
    // Caches first, then metadata and factories; all destroyed unlocked.
    InstanceTable<IFunctor> functors;
    std::map<std::string, std::shared_ptr<KovraSchema>> built;
    InstanceTable<ISegmenter> segmenters;
    std::map<std::string, SharedFactory<FunctorFactory>> functor_makers;
    std::map<std::string, SharedFactory<SegmenterFactory>> segmenter_makers;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        tablesChanged();
        moveVersion(functor_version);
        functors = takeAll(functor_instances);
        built = takeAll(schemas);
        segmenters = takeAll(segmenter_instances);
        functor_infos.clear();
        functor_makers = takeAll(functor_factories);
        segmenter_infos.clear();
        segmenter_makers = takeAll(segmenter_factories);
        schema_infos.clear();
    }
    detachAll(built, registry_id);
    schemasDropped();
}

void Registry::clearCache() {
    InstanceTable<IFunctor> functors;
    std::map<std::string, std::shared_ptr<KovraSchema>> built;
    InstanceTable<ISegmenter> segmenters;
    {
        std::unique_lock<std::shared_mutex> lock(tables_mutex);
        tablesChanged();
        moveVersion(functor_version);
        functors = takeAll(functor_instances);
        built = takeAll(schemas);
        segmenters = takeAll(segmenter_instances);
    }
    detachAll(built, registry_id);
    schemasDropped();
}

}  // namespace kovra::core
