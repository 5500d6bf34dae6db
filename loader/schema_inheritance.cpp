// Inheritance of metadata: a schema takes, for each field it leaves empty,
// the value of its nearest ancestor that has one, through the whole chain of
// "extends" links and independently of the order of the uids.

#include "inheritance_chain.h"

#include <unordered_map>
#include <unordered_set>

#include <kovra/core/logging.h>
#include <kovra/loader/file_schema_loader.h>

namespace kovra::core {

InheritanceChain inheritanceChain(
    const std::string& uid,
    const std::function<std::optional<std::string>(const std::string&)>& parentOf) {
    InheritanceChain chain;
    chain.uids.push_back(uid);
    std::unordered_set<std::string> seen{uid};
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
        if (seen.count(*parent)) {
            chain.broken_link = std::make_pair(current, *parent);
            break;
        }
        seen.insert(*parent);
        chain.uids.push_back(*parent);
        current = *parent;
    }
    return chain;
}

namespace {

template <typename Field>
void inheritField(Field& field, const Field& ancestor) {
    if (field.empty()) field = ancestor;
}

// Fills the empty fields of info from one ancestor.
void inheritFields(KovraSchemaInfo& info, const KovraSchemaInfo& ancestor) {
    inheritField(info.segmenter_uid, ancestor.segmenter_uid);
    inheritField(info.root_path, ancestor.root_path);
    inheritField(info.path_pattern, ancestor.path_pattern);
    inheritField(info.functor_uids, ancestor.functor_uids);
    inheritField(info.functor_aliases, ancestor.functor_aliases);
    inheritField(info.endpoints, ancestor.endpoints);
}

bool hasEmptyField(const KovraSchemaInfo& info) {
    return info.segmenter_uid.empty() || info.root_path.empty() || info.path_pattern.empty() ||
           info.functor_uids.empty() || info.functor_aliases.empty() || info.endpoints.empty();
}

// The metadata of each schema with its fields filled along its whole chain,
// each chain walked once. Off a cycle, a schema's chain is the schema followed
// by its parent's chain, so it takes what is still empty from its parent's
// filled metadata; on a cycle, each member's chain is the ring read from its
// parent round, so each member is filled from the ring itself.
class FilledMetadata {
public:
    explicit FilledMetadata(const std::map<std::string, KovraSchemaInfo>& loaded) : loaded_(loaded) {}

    const KovraSchemaInfo& of(const std::string& uid) {
        if (auto it = filled_.find(uid); it != filled_.end()) return it->second;
        // Walk up to a schema filled before, the end of the chain, or back
        // into the walk itself; then fill the walk from its far end down.
        std::vector<const std::string*> walk;
        std::unordered_map<const std::string*, std::size_t> position;  // uids are keys of loaded_
        const KovraSchemaInfo* below = nullptr;  // filled metadata after the walk
        const std::string* current = &loaded_.find(uid)->first;
        while (true) {
            if (auto it = filled_.find(*current); it != filled_.end()) {
                below = &it->second;
                break;
            }
            if (auto on_walk = position.find(current); on_walk != position.end()) {
                below = &fillRing(walk, on_walk->second);
                walk.resize(on_walk->second);
                break;
            }
            position.emplace(current, walk.size());
            walk.push_back(current);
            const KovraSchemaInfo& info = loaded_.at(*current);
            if (!info.extends || info.extends->empty() || *info.extends == *current) break;
            auto parent = loaded_.find(*info.extends);
            if (parent == loaded_.end()) break;
            current = &parent->first;
        }
        for (auto step = walk.rbegin(); step != walk.rend(); ++step) {
            KovraSchemaInfo& info = filled_.emplace(**step, loaded_.at(**step)).first->second;
            if (below) inheritFields(info, *below);
            below = &info;
        }
        return filled_.at(uid);
    }

    // The member of the ring whose parent is uid, when uid is on a ring.
    const std::string* ringPredecessor(const std::string& uid) const {
        auto it = ring_predecessor_.find(uid);
        return it == ring_predecessor_.end() ? nullptr : it->second;
    }

private:
    // Fills the members walk[first..] of a ring, each from the others in
    // chain order; returns the filled metadata of walk[first].
    const KovraSchemaInfo& fillRing(const std::vector<const std::string*>& walk, std::size_t first) {
        const std::size_t size = walk.size() - first;
        std::vector<KovraSchemaInfo*> members;
        for (std::size_t i = 0; i < size; ++i) {
            const std::string& uid = *walk[first + i];
            members.push_back(&filled_.emplace(uid, loaded_.at(uid)).first->second);
            ring_predecessor_[uid] = walk[first + (i + size - 1) % size];
        }
        fillRingField(members, &KovraSchemaInfo::segmenter_uid);
        fillRingField(members, &KovraSchemaInfo::root_path);
        fillRingField(members, &KovraSchemaInfo::path_pattern);
        fillRingField(members, &KovraSchemaInfo::functor_uids);
        fillRingField(members, &KovraSchemaInfo::functor_aliases);
        fillRingField(members, &KovraSchemaInfo::endpoints);
        return *members.front();
    }

    // Each member's empty field takes the value of the nearest member after
    // it round the ring that has one: read backwards twice round, so that a
    // ring costs its length, not its square.
    template <typename Field>
    static void fillRingField(const std::vector<KovraSchemaInfo*>& members, Field KovraSchemaInfo::*field) {
        const std::size_t size = members.size();
        const Field* nearest = nullptr;
        for (std::size_t k = 2 * size; k-- > 0;) {
            KovraSchemaInfo& member = *members[k % size];
            if (k < size && (member.*field).empty()) {
                if (nearest) member.*field = *nearest;
            } else if (!(member.*field).empty()) {
                nearest = &(member.*field);
            }
        }
    }

    const std::map<std::string, KovraSchemaInfo>& loaded_;
    std::unordered_map<std::string, KovraSchemaInfo> filled_;
    std::unordered_map<std::string, const std::string*> ring_predecessor_;
};

}  // namespace

void FileSchemaLoader::resolveInheritance() {
    auto logger = getLogger("kovra.schema_loader");
    // Every entry inherits from the metadata as loaded, so the result does not
    // depend on which entry the pass visits first.
    const std::map<std::string, KovraSchemaInfo> loaded = info_table;
    match_index_stale = true;  // fields change in place below
    FilledMetadata filled(loaded);
    for (auto& [uid, info] : info_table) {
        if (!info.extends || info.extends->empty()) continue;
        const std::string& parent = *info.extends;
        if (!loaded.count(parent)) {
            logger->warn("Parent schema '{}' not found for '{}'", parent, uid);
            continue;
        }
        if (parent == uid) {
            // Nothing to copy; an entry with an empty field is still registered again.
            if (!hasEmptyField(info)) continue;
            registry.registerSchema(info);
            logger->debug("Resolved inheritance for '{}' from '{}'", uid, parent);
            continue;
        }
        const KovraSchemaInfo& inherited = filled.of(uid);
        if (const std::string* predecessor = filled.ringPredecessor(uid))
            logger->warn("Inheritance cycle broken: '{}' extends '{}'", *predecessor, uid);
        if (!hasEmptyField(info)) continue;
        info = inherited;
        match_tests[uid] = SchemaMatchTests(info);
        registry.registerSchema(info);
        logger->debug("Resolved inheritance for '{}' from '{}'", uid, parent);
    }
}

}  // namespace kovra::core
