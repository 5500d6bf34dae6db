#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/value.h>

#include <kovra/core/export.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_interfaces.h>
#include <kovra/core/schema_records.h>
#include <kovra/loader/schema_matching.h>
#include <kovra/segmenters/filesystem_segmenter.h>

namespace kovra::core {

class FileSchemaLoader;

namespace detail {
class CandidateIndex;
const CandidateIndex& loaderIndex(const FileSchemaLoader& loader);
}

// Loads the ".kovra" files found through KOVRA_SCHEMA_PATH (directories
// separated by ';'), records each schema's file, metadata and document by uid,
// registers the metadata in a registry and builds full schemas on request,
// caching them in that registry. One loader serves one thread at a time;
// loaders that share a registry may run on several threads at once.
class KOVRA_API FileSchemaLoader : public ILoader {
public:
    // Not owned; must outlive the loader. Public so that bindings can hand the
    // registry back to their callers.
    Registry& registry;

    explicit FileSchemaLoader(Registry& registry);
    ~FileSchemaLoader() override;

    // Scans the search path once; a file-system error while an entry of the
    // search path is tested leaves this call and the loader stays unloaded,
    // so the next call scans again. What cannot be read below an entry is
    // skipped with a warning. A schema whose segmenter is not registered
    // afterwards is reported: it matches no path.
    void preload() override;
    std::vector<KovraSchemaInfo> match(const std::optional<std::string>& uid_pattern,
                                       const std::optional<std::string>& path,
                                       const std::optional<AnyMap>& context) const override;
    // The schemas match() returns, in its order, as pointers into the
    // loader's metadata: no copies for callers that only read them. Valid
    // until the loader is destroyed or the uid is declared again.
    std::vector<const KovraSchemaInfo*> matchEntries(const std::optional<std::string>& uid_pattern,
                                                     const std::optional<std::string>& path,
                                                     const std::optional<AnyMap>& context) const;
    // Throws std::invalid_argument for a uid this loader has not recorded.
    KovraSchemaInfo loadInfo(const std::string& uid) const override;
    // The registry's cached schema, else built, cached and returned. Throws
    // std::invalid_argument for an unknown uid and Json::LogicError for a
    // wrongly typed document member.
    std::shared_ptr<KovraSchema> loadSchema(const std::string& uid) override;
    std::vector<std::string> availableSchema() const override;

    // The recorded document (imports merged, root path rewritten), or null.
    // Valid until the loader is destroyed or the uid is declared again.
    const Json::Value* getMergedDoc(const std::string& uid) const;

private:
    void discoverFiles();
    // Loads the schema files below one search-path directory.
    void scanDirectory(const std::filesystem::path& top);
    std::filesystem::path findSchemaFile(const std::string& name);
    Json::Value parseJson5File(const std::string& path);
    void loadFileInfo(const std::string& path);
    void processImports(Json::Value& doc, const std::string& path);
    void registerComponents(const Json::Value& doc);
    void resolveInheritance();
    KovraSchema buildSchema(const std::string& uid);
    bool matchUidPattern(const std::string& uid, const std::string& pattern) const;

    // Keeps the info table and the compiled match tests of a uid together.
    void recordInfo(const std::string& uid, KovraSchemaInfo info);

    // The index of the current tables, made again after they change.
    const detail::CandidateIndex& matchIndex() const;
    friend const detail::CandidateIndex& detail::loaderIndex(const FileSchemaLoader& loader);

    std::map<std::string, std::string> file_table;
    std::map<std::string, KovraSchemaInfo> info_table;
    std::map<std::string, Json::Value> document_table;
    bool preloaded = false;

    // Path patterns and filter expressions of each recorded schema, compiled
    // when its metadata is recorded rather than on every match.
    std::map<std::string, SchemaMatchTests> match_tests;
    // The schemas by uid and by root, for matching.
    mutable std::unique_ptr<detail::CandidateIndex> match_index;
    mutable bool match_index_stale = true;
    // The files whose load is in progress, outermost first, by canonical path
    // and as written: an import of one of them is not loaded again, and the
    // length bounds the nesting of imports.
    std::vector<std::pair<std::string, std::string>> files_in_progress;
    // The schemas already warned of for a root_path that names an unset
    // variable: a file loaded again (through an import) is not warned of twice.
    std::set<std::string> unset_root_warned;
};

}  // namespace kovra::core
