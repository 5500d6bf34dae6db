/*
 * Builds the resolver's implementation and guards the loader it shares across threads. Every
 * schema look-up first runs ensureInitialized, which preloads the loader once under a mutex and
 * then publishes a flag so later calls skip the lock. Schema loads are serialized through another
 * mutex. A schema or template whose loading threw is logged and remembered as refused, so later
 * calls get nullptr or a refusal without loading again. The mutexes and flags live in the
 * SharedCalls object, while the refused sets are the Impl's own and are read and written only
 * under the reports lock.
 */
#include <kovra/resolvers/generic_resolver.h>

#include <kovra/resolvers/generic_resolver_impl.h>

#include <atomic>
#include <mutex>
#include <new>

#include <kovra/core/logging.h>
#include <kovra/core/schema_edits.h>

#include "../loader/candidate_index.h"
#include "../loader/schema_value_error.h"
#include "calls/call_pins.h"
#include "calls/shared_calls.h"

namespace kovra::resolvers {

GenericResolver::Impl::Impl(core::Registry& registry_, const KovraParseOptions& options_,
                            const std::string& config_id_, const std::string& schema)
    : registry(&registry_),
      loader(registry_),
      options(options_),
      config_id(config_id_),
      shared(std::make_shared<SharedCalls>()) {
    // An empty schema name leaves default_schema as it was instead of holding one empty entry.
    if (!schema.empty()) default_schema = std::vector<std::string>{schema};
}

namespace {
std::atomic<std::uint64_t> resolvers_made{0};
}  // namespace

// Each SharedCalls gets its own id, counting from 1; relaxed order is enough because only the
// distinct value matters, not ordering with other memory.
SharedCalls::SharedCalls() : id(resolvers_made.fetch_add(1, std::memory_order_relaxed) + 1) {}

void GenericResolver::Impl::ensureInitialized() {
    // This acquire load pairs with the release store below, so a thread that sees true also sees
    // the preloaded loader and its index without taking the lock.
    if (shared->preloaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(shared->preloading);
    // Threads that queued on the lock before the flag was set find initialized true and do not
    // preload again.
    if (!initialized) {
        loader.preload();
        // Made now, so that calls on several threads only read it.
        core::detail::loaderIndex(loader);
        initialized = true;
    }
    shared->preloaded.store(true, std::memory_order_release);
}

std::shared_ptr<KovraSchema> GenericResolver::Impl::loadCandidate(const KovraSchemaInfo& info) {
    // While nothing has been refused, the reports lock is skipped entirely; the release store
    // below makes a newly inserted uid visible once the flag reads true.
    if (shared->any_refused.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(shared->reports);
        if (refused_schemas.count(info.uid)) return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(shared->loading);
        return loader.loadSchema(info.uid);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        logRefusal(info, "schema '" + info.uid + "'", error);
        std::lock_guard<std::mutex> lock(shared->reports);
        refused_schemas.insert(info.uid);
        shared->any_refused.store(true, std::memory_order_release);
        return nullptr;
    }
}

bool GenericResolver::Impl::templateRefused(const KovraSchemaInfo& info, const std::string& template_name) const {
    std::lock_guard<std::mutex> lock(shared->reports);
    return !refused_templates.empty() && refused_templates.count({info.uid, template_name}) > 0;
}

void GenericResolver::Impl::refuseTemplate(const KovraSchemaInfo& info, const std::string& template_name,
                                           const std::exception& error) {
    logRefusal(info, "template '" + template_name + "' of schema '" + info.uid + "'", error);
    std::lock_guard<std::mutex> lock(shared->reports);
    refused_templates.emplace(info.uid, template_name);
}

void GenericResolver::Impl::logRefusal(const KovraSchemaInfo& info, const std::string& what,
                                       const std::exception& error) const {
    auto logger = core::getLogger("kovra.schema_loader");
    const std::string file = info.path ? *info.path : std::string("(no file)");
    // A SchemaValueError also names the key whose value was bad.
    if (const auto* value_error = dynamic_cast<const core::SchemaValueError*>(&error))
        logger->warn("Refused {} from {}: bad value at key '{}': {}", what, file, value_error->key(),
                     error.what());
    else
        logger->warn("Refused {} from {}: {}", what, file, error.what());
}

std::vector<KovraSchemaInfo> GenericResolver::Impl::getMatchingSchemas(
    const std::optional<std::vector<std::string>>& uid_patterns,
    const std::optional<std::string>& path) {
    std::vector<KovraSchemaInfo> candidates;
    for (const KovraSchemaInfo* info : getMatchingSchemaEntries(uid_patterns, path))
        candidates.push_back(*info);
    return candidates;
}

std::vector<const KovraSchemaInfo*> GenericResolver::Impl::getMatchingSchemaEntries(
    const std::optional<std::vector<std::string>>& uid_patterns,
    const std::optional<std::string>& path) {
    ensureInitialized();
    // With no patterns, or an empty list, entries are matched by path alone.
    if (!uid_patterns || uid_patterns->empty()) return loader.matchEntries(std::nullopt, path, std::nullopt);
    if (uid_patterns->size() == 1) return loader.matchEntries(uid_patterns->front(), path, std::nullopt);
    std::vector<const KovraSchemaInfo*> candidates;
    // Results are concatenated in pattern order, so an entry matched by two patterns appears
    // twice.
    for (const auto& pattern : *uid_patterns) {
        const auto found = loader.matchEntries(pattern, path, std::nullopt);
        candidates.insert(candidates.end(), found.begin(), found.end());
    }
    return candidates;
}

GenericResolver::GenericResolver(const KovraParseOptions& options, const std::string& schema,
                                 const std::string& config_id)
    : impl(std::make_unique<Impl>(core::Registry::instance(config_id), options, config_id,
                                  schema)) {}

GenericResolver::GenericResolver(GenericResolver&& other) noexcept = default;
GenericResolver& GenericResolver::operator=(GenericResolver&& other) noexcept = default;
GenericResolver::~GenericResolver() = default;

std::optional<std::string> GenericResolver::schemaFromPath(const std::string& path) {
    ResolverCall call(*impl);
    const auto& candidates = call.candidates(std::nullopt, path);
    // The uid of the first candidate wins when several schemas match the path.
    if (candidates.empty()) return std::nullopt;
    return call.view().info(candidates.front()).uid;
}

}  // namespace kovra::resolvers
