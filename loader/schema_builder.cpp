// Building a full schema from its recorded document: the inherited documents
// merged under it, templates, the segment tree, overrides, parent links,
// pre-parsed rules, configuration, metadata and endpoints.

#include "inheritance_chain.h"
#include "key_parts.h"
#include "rule_preparse.h"
#include "schema_value_error.h"
#include "segment_overrides.h"

#include <stdexcept>

#include <kovra/core/logging.h>
#include <kovra/loader/document_merge.h>
#include <kovra/loader/endpoints.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/loader/parent_links.h>
#include <kovra/loader/schema_document.h>
#include <kovra/loader/segment_document.h>

namespace kovra::core {
namespace {

using Segments = std::vector<std::shared_ptr<KovraSegment>>;

// The parent a document names: "extends" when it is a string, else "inherits".
std::string parentOfDocument(const Json::Value& doc) {
    // A non-string "extends" does not take precedence; the lookup then falls back to "inherits".
    if (doc.isMember("extends") && doc["extends"].isString()) return doc["extends"].asString();
    if (doc.isMember("inherits") && doc["inherits"].isString()) return doc["inherits"].asString();
    return "";
}

TemplateTable readTemplates(const Json::Value& doc) {
    TemplateTable templates;
    if (!doc.isMember("templates") || !doc["templates"].isObject()) return templates;
    const Json::Value& object = doc["templates"];
    readingKey("templates", [&] {
        for (const auto& name : object.getMemberNames()) {
            // A template with a null body still gets an empty entry.
            auto& entries = templates[name];
            const Json::Value& body = object[name];
            // getMemberNames raises for a template that is neither object nor null.
            readingKey(name, [&] {
                for (const auto& key : body.getMemberNames()) entries[key] = body[key];
            });
        }
    });
    return templates;
}

void applyOverrides(const Json::Value& doc, Segments& roots, const TemplateTable& templates) {
    if (!doc.isMember("overrides") || !doc["overrides"].isObject()) return;
    auto logger = getLogger("kovra.schema_loader");
    const Json::Value& overrides = doc["overrides"];
    for (const auto& key : overrides.getMemberNames()) {
        const Json::Value& value = overrides[key];
        // Override values that are not objects are skipped without a message.
        if (!value.isObject()) continue;
        // A dotted path of segments: no tree is deeper than a context key is long.
        readingKey("overrides", [&] { boundKeyParts(key); });
        // One dotted key can match several segments, and each of them receives the override.
        auto targets = findOverrideTargets(roots, key);
        if (targets.empty()) {
            logger->debug("Override target '{}' not found in segment tree", key);
            continue;
        }
        for (auto& target : targets) {
            readingKey("overrides", [&] { readingKey(key, [&] { applyOverride(value, target, templates); }); });
            logger->debug("Applied override '{}' to segment '{}'", key, target.path);
        }
    }
}

std::map<std::string, std::string> readAliases(const Json::Value& doc) {
    std::map<std::string, std::string> aliases;
    if (!doc.isMember("aliases") || !doc["aliases"].isObject()) return aliases;
    readingKey("aliases", [&] {
        for (const auto& name : doc["aliases"].getMemberNames())
            readingKey(name, [&] { aliases[name] = doc["aliases"][name].asString(); });
    });
    return aliases;
}

std::map<std::string, AnyMap> resultTemplates(const TemplateTable& templates) {
    std::map<std::string, AnyMap> result;
    for (const auto& [name, entries] : templates) {
        AnyMap& map = result[name];
        for (const auto& [key, value] : entries) {
            // Strings are stored as std::string and all other values as Json::Value, so readers of
            // the table must handle both types.
            if (value.isString())
                map[key] = value.asString();
            else
                map[key] = value;
        }
    }
    return result;
}

}  // namespace

KovraSchema FileSchemaLoader::buildSchema(const std::string& uid) {
    auto logger = getLogger("kovra.schema_loader");
    auto own = document_table.find(uid);
    // An unknown uid throws before any document is merged.
    if (own == document_table.end())
        throw std::invalid_argument("Schema UID '" + uid + "' not found");

    // The whole chain of parents, as the metadata pass follows it, merged
    // from the farthest ancestor down: nearer documents win.
    const InheritanceChain chain =
        inheritanceChain(uid, [&](const std::string& id) -> std::optional<std::string> {
            auto it = document_table.find(id);
            if (it == document_table.end()) return std::nullopt;
            return parentOfDocument(it->second);
        });
    if (chain.missing_parent) logger->warn("Base schema not found for extension: {}", *chain.missing_parent);
    if (chain.broken_link)
        logger->warn("Inheritance cycle broken: '{}' extends '{}'", chain.broken_link->first,
                     chain.broken_link->second);
    // chain.uids runs from uid to its farthest ancestor. For C extends B extends A, the chain is
    // [C, B, A]: doc starts as A, is merged with B, then with C, and logs "B extends A" and then
    // "C extends B".
    Json::Value doc = document_table.at(chain.uids.back());
    for (std::size_t i = chain.uids.size() - 1; i > 0; --i) {
        doc = mergeJsonObjects(doc, document_table.at(chain.uids[i - 1]));
        logger->debug("Schema {} extends {}", chain.uids[i - 1], chain.uids[i]);
    }
    // A schema that extends itself is only logged; its document is not merged a second time.
    if (chain.extends_itself) logger->debug("Schema {} extends {}", uid, uid);

    // Templates, aliases and config are read from the merged document, so inherited entries are
    // included.
    const TemplateTable templates = readTemplates(doc);
    Segments roots;
    if (doc.isMember("paths") && doc["paths"].isObject())
        roots = readingKey("paths", [&] { return parseRootSegments(doc["paths"], templates); });
    applyOverrides(doc, roots, templates);
    // Parent links are set after the overrides and before pre-parsing, so they describe the tree
    // as overridden.
    applyCascadeUpdates(roots, nullptr);

    preParseRules(roots, registry, readAliases(doc));

    KovraConfig config;
    // Without "config", the default KovraConfig is used.
    if (doc.isMember("config")) config = readingKey("config", [&] { return parseConfig(doc["config"]); });

    KovraSchemaInfo info = parseSchemaInfo(doc, file_table.at(uid));
    readingKey("context_filters", [&] {
        for (std::size_t i = 0; i < info.context_filters.size(); ++i)
            readingElement(static_cast<unsigned>(i), [&] {
                for (const auto& entry : info.context_filters[i]) boundKeyParts(entry.first);
            });
    });
    // A field a nearer document sets empty still inherits, as in the
    // metadata: the two never disagree about root, segmenter or pattern.
    if (auto recorded = info_table.find(uid); recorded != info_table.end()) {
        // Only fields that are still empty take the recorded value.
        if (info.segmenter_uid.empty()) info.segmenter_uid = recorded->second.segmenter_uid;
        if (info.root_path.empty()) info.root_path = recorded->second.root_path;
        if (info.path_pattern.empty()) info.path_pattern = recorded->second.path_pattern;
    }
    // Endpoints come from the final tree and are written back to the recorded metadata, but only
    // when the uid has a record.
    info.endpoints = extractEndpoints(roots, "");
    if (auto recorded = info_table.find(uid); recorded != info_table.end())
        recorded->second.endpoints = info.endpoints;

    KovraSchema schema;
    schema.info = std::move(info);
    schema.root_segments = std::move(roots);
    schema.config = std::move(config);
    schema.templates = resultTemplates(templates);
    return schema;
}

}  // namespace kovra::core
