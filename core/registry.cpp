#include <kovra/core/registry.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <kovra/core/logging.h>
#include <kovra/functors/builtins.h>

namespace kovra::core {
namespace {

// Counts every change to any registry's segmenter tables (and every
// registry's end), so that instances remembered by name know when they may be
// out of date.
std::atomic<std::uint64_t>& pluginTableChanges() {
    static std::atomic<std::uint64_t> changes{0};
    return changes;
}

void pluginTablesChanged() { pluginTableChanges().fetch_add(1, std::memory_order_relaxed); }

// The instances this thread found by name lately. A resolution asks for its
// schema's segmenter by name at every step, and a name that is not a uid takes
// several table look-ups; while no table has changed, the answer is the one
// found before.
template <class Instance>
struct RememberedInstances {
    struct Entry {
        const Registry* registry = nullptr;
        std::string name;
        std::uint64_t changes = 0;
        std::weak_ptr<Instance> instance;  // the cache of the registry owns it
    };
    static constexpr std::size_t kSize = 4;
    std::array<Entry, kSize> entries;
    std::size_t next = 0;
};

template <class Instance, class Lookup>
std::shared_ptr<Instance> rememberedLookup(const Registry* registry, const std::string& name, Lookup&& lookup) {
    thread_local RememberedInstances<Instance> remembered;
    const std::uint64_t changes = pluginTableChanges().load(std::memory_order_relaxed);
    for (const auto& entry : remembered.entries)
        if (entry.registry == registry && entry.changes == changes && entry.name == name)
            if (auto instance = entry.instance.lock()) return instance;

    // Making the instance changes the tables: it counts before it is remembered.
    std::shared_ptr<Instance> found = lookup();
    // A look-up that finds nothing is not remembered: it logs every time.
    if (found) {
        auto& entry = remembered.entries[remembered.next];
        remembered.next = (remembered.next + 1) % RememberedInstances<Instance>::kSize;
        entry.registry = registry;
        entry.name = name;
        entry.changes = pluginTableChanges().load(std::memory_order_relaxed);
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

template <typename Instance, typename Factory, typename Info>
std::shared_ptr<Instance> findInstance(std::map<std::string, std::shared_ptr<Instance>>& instances,
                                       const std::map<std::string, Factory>& factories,
                                       const Info* info, const std::string& name,
                                       const char* kind) {
    const std::string& uid = info ? info->uid : name;
    if (info) {
        if (auto it = instances.find(uid); it != instances.end()) return it->second;
    }
    auto factory = factories.find(uid);
    if (factory == factories.end()) {
        getLogger("kovra")->warn("No factory for {}: {}", kind, name);
        return nullptr;
    }
    if (!factory->second) {
        getLogger("kovra")->error("Null factory for {}: {} (resolved: {})", kind, name, uid);
        return nullptr;
    }
    std::string key = uid;  // a factory may change the metadata tables
    auto created = factory->second();
    instances[key] = created;
    pluginTablesChanged();
    return created;
}

}  // namespace

Registry::Registry(const std::string& name) : registry_name(name) { registerBuiltins(*this); }

Registry::~Registry() { pluginTablesChanged(); }

Registry& Registry::instance(const std::string& name) {
    std::lock_guard<std::mutex> lock(registryTableMutex());
    auto& table = registryTable();
    auto it = table.find(name);
    if (it == table.end()) it = table.emplace(name, std::make_unique<Registry>(name)).first;
    return *it->second;
}

const std::string& Registry::name() const { return registry_name; }

void Registry::registerFunctor(const KovraFunctorInfo& info, FunctorFactory factory) {
    auto logger = getLogger("kovra");
    if (functor_infos.count(info.uid)) logger->debug("Functor '{}' metadata updated", info.uid);
    functor_infos[info.uid] = info;
    if (!factory && functor_factories.count(info.uid)) return;
    functor_factories[info.uid] = std::move(factory);
}

void Registry::registerSegmenter(const ExternalResource& info, SegmenterFactory factory) {
    auto logger = getLogger("kovra");
    if (segmenter_infos.count(info.uid)) logger->debug("Segmenter '{}' metadata updated", info.uid);
    pluginTablesChanged();
    segmenter_infos[info.uid] = info;
    if (!factory && segmenter_factories.count(info.uid)) return;
    segmenter_factories[info.uid] = std::move(factory);
}

void Registry::registerSchema(const KovraSchemaInfo& info) {
    auto logger = getLogger("kovra");
    if (schema_infos.count(info.uid))
        logger->warn("Schema '{}' is being overwritten with new metadata", info.uid);
    schema_infos[info.uid] = info;
}

std::optional<KovraFunctorInfo> Registry::getFunctorInfo(const std::string& name) const {
    return findInfo(functor_infos, name);
}

std::optional<ExternalResource> Registry::getSegmenterInfo(const std::string& name) const {
    return findInfo(segmenter_infos, name);
}

std::shared_ptr<IFunctor> Registry::getFunctor(const std::string& name) {
    if (auto it = functor_instances.find(name); it != functor_instances.end()) return it->second;
    return findInstance(functor_instances, functor_factories, findInfoEntry(functor_infos, name), name,
                        "functor");
}

std::shared_ptr<ISegmenter> Registry::getSegmenter(const std::string& name) {
    return rememberedLookup<ISegmenter>(this, name, [&]() -> std::shared_ptr<ISegmenter> {
        if (auto it = segmenter_instances.find(name); it != segmenter_instances.end()) return it->second;
        return findInstance(segmenter_instances, segmenter_factories, findInfoEntry(segmenter_infos, name),
                            name, "segmenter");
    });
}

std::optional<KovraSchemaInfo> Registry::getSchemaInfo(const std::string& uid) const {
    if (auto it = schema_infos.find(uid); it != schema_infos.end()) return it->second;
    return std::nullopt;
}

std::shared_ptr<KovraSchema> Registry::getSchema(const std::string& uid) const {
    if (auto it = schemas.find(uid); it != schemas.end()) return it->second;
    return nullptr;
}

void Registry::cacheSchema(const std::string& uid, std::shared_ptr<KovraSchema> schema) {
    schemas[uid] = std::move(schema);
}

std::vector<std::string> Registry::getAllFunctorUids() const {
    std::vector<std::string> uids;
    uids.reserve(functor_infos.size());
    for (const auto& entry : functor_infos) uids.push_back(entry.first);
    return uids;
}

void Registry::clear() {
    pluginTablesChanged();
    clearCache();
    functor_infos.clear();
    functor_factories.clear();
    segmenter_infos.clear();
    segmenter_factories.clear();
    schema_infos.clear();
}

void Registry::clearCache() {
    pluginTablesChanged();
    functor_instances.clear();
    schemas.clear();
    segmenter_instances.clear();
}

}  // namespace kovra::core
