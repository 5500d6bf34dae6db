// Inheritance of metadata: a schema takes, for each field it leaves empty,
// the value of its nearest ancestor that has one, through the whole chain of
// "extends" links and independently of the order of the uids.

#include "inheritance_chain.h"

#include <algorithm>

#include <kovra/core/logging.h>
#include <kovra/loader/file_schema_loader.h>

namespace kovra::core {

InheritanceChain inheritanceChain(
    const std::string& uid,
    const std::function<std::optional<std::string>(const std::string&)>& parentOf) {
    InheritanceChain chain;
    chain.uids.push_back(uid);
    std::string current = uid;
    while (true) {
        const auto parent = parentOf(current);
        if (!parent || parent->empty()) break;
        if (*parent == current) {
            chain.extends_itself = current == uid;
            break;
        }
        if (!parentOf(*parent)) {
            chain.missing_parent = *parent;
            break;
        }
        if (std::find(chain.uids.begin(), chain.uids.end(), *parent) != chain.uids.end()) {
            chain.broken_link = std::make_pair(current, *parent);
            break;
        }
        chain.uids.push_back(*parent);
        current = *parent;
    }
    return chain;
}

namespace {

template <typename Field>
bool inheritField(Field& field, const Field& ancestor) {
    if (!field.empty()) return false;
    field = ancestor;
    return true;
}

// Fills the empty fields of info from the ancestors, nearest first; true when
// a field was empty.
bool inheritFields(KovraSchemaInfo& info, const std::vector<const KovraSchemaInfo*>& ancestors) {
    const bool had_empty = info.segmenter_uid.empty() || info.root_path.empty() ||
                           info.path_pattern.empty() || info.functor_uids.empty() ||
                           info.functor_aliases.empty() || info.endpoints.empty();
    for (const KovraSchemaInfo* ancestor : ancestors) {
        inheritField(info.segmenter_uid, ancestor->segmenter_uid);
        inheritField(info.root_path, ancestor->root_path);
        inheritField(info.path_pattern, ancestor->path_pattern);
        inheritField(info.functor_uids, ancestor->functor_uids);
        inheritField(info.functor_aliases, ancestor->functor_aliases);
        inheritField(info.endpoints, ancestor->endpoints);
    }
    return had_empty;
}

}  // namespace

void FileSchemaLoader::resolveInheritance() {
    auto logger = getLogger("kovra.schema_loader");
    // Every entry inherits from the metadata as loaded, so the result does not
    // depend on which entry the pass visits first.
    const std::map<std::string, KovraSchemaInfo> loaded = info_table;
    match_index_stale = true;  // fields change in place below
    auto parentOf = [&](const std::string& uid) -> std::optional<std::string> {
        auto it = loaded.find(uid);
        if (it == loaded.end()) return std::nullopt;
        return it->second.extends.value_or("");
    };
    for (auto& [uid, info] : info_table) {
        if (!info.extends || info.extends->empty()) continue;
        const std::string& parent = *info.extends;
        const InheritanceChain chain = inheritanceChain(uid, parentOf);
        if (chain.uids.size() == 1 && chain.missing_parent) {
            logger->warn("Parent schema '{}' not found for '{}'", parent, uid);
            continue;
        }
        if (chain.extends_itself) {
            // Nothing to copy; an entry with an empty field is still registered again.
            if (!inheritFields(info, {})) continue;
            registry.registerSchema(info);
            logger->debug("Resolved inheritance for '{}' from '{}'", uid, parent);
            continue;
        }
        if (chain.broken_link && chain.broken_link->second == uid)
            logger->warn("Inheritance cycle broken: '{}' extends '{}'", chain.broken_link->first,
                         chain.broken_link->second);
        if (chain.uids.size() == 1) continue;
        std::vector<const KovraSchemaInfo*> ancestors;
        for (std::size_t i = 1; i < chain.uids.size(); ++i)
            ancestors.push_back(&loaded.at(chain.uids[i]));
        if (!inheritFields(info, ancestors)) continue;
        match_tests[uid] = SchemaMatchTests(info);
        registry.registerSchema(info);
        logger->debug("Resolved inheritance for '{}' from '{}'", uid, parent);
    }
}

}  // namespace kovra::core
