#include <kovra/loader/file_schema_loader.h>

#include "candidate_index.h"
#include "schema_root_path.h"
#include "utf8_text.h"
#include "../core/environment_references.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <kovra/core/logging.h>
#include <kovra/loader/json5.h>
#include <kovra/loader/schema_document.h>

namespace kovra::core {
namespace {

namespace fs = std::filesystem;

std::invalid_argument unknownUid(const std::string& uid) {
    return std::invalid_argument("Schema UID '" + uid + "' not found");
}

// The key under which a file counts as being loaded: its canonical path, so
// that two spellings of one file are recognised as the same file.
std::string canonicalKey(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    if (error) {
        canonical = fs::absolute(path, error);
        if (error) return fs::path(path).lexically_normal().string();
        canonical = canonical.lexically_normal();
    }
    return canonical.string();
}

// Files whose loads may nest through imports; deeper imports are not loaded.
constexpr std::size_t kMaxImportDepth = 32;

using FilesInProgress = std::vector<std::pair<std::string, std::string>>;

// Marks a file as being loaded for as long as its load runs.
class InProgress {
public:
    InProgress(FilesInProgress& files, std::string key, const std::string& path) : files_(files) {
        files_.emplace_back(std::move(key), path);
    }
    ~InProgress() { files_.pop_back(); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    FilesInProgress& files_;
};

}  // namespace

FileSchemaLoader::FileSchemaLoader(Registry& registry) : registry(registry) {}

FileSchemaLoader::~FileSchemaLoader() = default;

void FileSchemaLoader::preload() {
    if (preloaded) return;
    discoverFiles();
    resolveInheritance();
    // Only now: a later file may declare the segmenter, or a parent lend it.
    for (const auto& [uid, info] : info_table) {
        if (info.segmenter_uid.empty()) {
            if (!info.root_path.empty())
                getLogger("kovra.schema_loader")
                    ->warn("Schema '{}' names no segmenter for its root '{}': it matches no path", uid,
                           info.root_path);
        } else if (!registry.getSegmenterInfo(info.segmenter_uid)) {
            getLogger("kovra.schema_loader")
                ->warn("Schema '{}' names segmenter '{}', which is not registered: it matches no path", uid,
                       info.segmenter_uid);
        }
    }
    preloaded = true;
}

KovraSchemaInfo FileSchemaLoader::loadInfo(const std::string& uid) const {
    auto it = info_table.find(uid);
    if (it == info_table.end()) throw unknownUid(uid);
    return it->second;
}

std::shared_ptr<KovraSchema> FileSchemaLoader::loadSchema(const std::string& uid) {
    if (auto cached = registry.getSchema(uid)) return cached;
    // Loaders on other threads may build the same schema meanwhile: the first
    // one cached serves them all.
    return registry.cacheSchemaIfAbsent(uid, std::make_shared<KovraSchema>(buildSchema(uid)));
}

std::vector<std::string> FileSchemaLoader::availableSchema() const {
    std::vector<std::string> uids;
    uids.reserve(info_table.size());
    for (const auto& entry : info_table) uids.push_back(entry.first);
    return uids;
}

const Json::Value* FileSchemaLoader::getMergedDoc(const std::string& uid) const {
    auto it = document_table.find(uid);
    return it == document_table.end() ? nullptr : &it->second;
}

void FileSchemaLoader::recordInfo(const std::string& uid, KovraSchemaInfo info) {
    match_tests[uid] = SchemaMatchTests(info);
    info_table[uid] = std::move(info);
    match_index_stale = true;
}

Json::Value FileSchemaLoader::parseJson5File(const std::string& path) {
    auto logger = getLogger("kovra.schema_loader");
    // Only a regular file is read: a FIFO or a device would wait or run
    // without end, and a folder reads as nothing.
    std::error_code error;
    std::ifstream in;
    if (fs::is_regular_file(path, error)) in.open(path);
    if (!in) {
        logger->error("Could not open file: {}", path);
        return Json::Value();
    }
    // Texts of any other encoding would reach every caller that reads uids
    // and values as Unicode; such a file is refused whole.
    if (const auto problem = findNotUtf8(in)) {
        if (!problem->encoding.empty())
            logger->warn("Refused schema file {}: it is {} text (by its byte order mark), not UTF-8", path,
                         problem->encoding);
        else if (problem->truncated)
            logger->warn("Refused schema file {}: not UTF-8 text, it ends inside a character at offset {}", path,
                         problem->offset);
        else
            logger->warn("Refused schema file {}: not UTF-8 text, byte 0x{:02X} at offset {}", path,
                         static_cast<unsigned>(problem->byte), problem->offset);
        return Json::Value();
    }
    in.clear();
    if (!in.seekg(0)) {
        in.close();
        in.open(path);
    }
    Json::Value root;
    std::string errors;
    if (!Json5::parse(in, root, &errors, 100)) {
        logger->error("JSON5 parse error in {}: {}", path, errors);
        return Json::Value();
    }
    return root;
}

void FileSchemaLoader::loadFileInfo(const std::string& path) {
    auto logger = getLogger("kovra.schema_loader");
    // An import of a file whose load is under way (a cycle) is not loaded
    // again; the importer still merges its templates, aliases and config.
    std::string key = canonicalKey(path);
    const bool in_progress_already =
        std::any_of(files_in_progress.begin(), files_in_progress.end(),
                    [&](const auto& file) { return file.first == key; });
    if (in_progress_already) {
        logger->warn("Import cycle: {} is already being loaded (from {})", path,
                     files_in_progress.back().second);
        return;
    }
    if (files_in_progress.size() >= kMaxImportDepth) {
        logger->error("Imports nested deeper than {} files: {} not loaded (from {})",
                      kMaxImportDepth, path, files_in_progress.back().second);
        return;
    }
    InProgress in_progress(files_in_progress, std::move(key), path);
    try {
        Json::Value doc = parseJson5File(path);
        if (doc.isNull()) return;
        processImports(doc, path);
        registerComponents(doc);
        if (!doc.isMember("uid") || !doc["uid"].isString()) return;
        const std::string uid = doc["uid"].asString();

        if (doc.isMember("root_path") && doc["root_path"].isString()) {
            const std::string root_path = doc["root_path"].asString();
            // An unset variable expands to nothing: "${X}/shows" becomes the
            // absolute root /shows, and "${X}" or "${X}shows" a root taken
            // from the schema file's folder. Either way the schema reads
            // nothing where meant and writes where it should not.
            std::optional<std::string> unset;
            detail::expandEnvironmentReferences(root_path, &unset);
            if (unset && unset_root_warned.insert(uid).second)
                logger->warn("root_path of schema '{}' in {} names the environment variable '{}', which is not set",
                             uid, path, *unset);
            doc["root_path"] = resolveSchemaRootPath(root_path, path);
        }

        KovraSchemaInfo info = parseSchemaInfo(doc, path);
        // A parent loaded earlier lends its values at once; the inheritance
        // pass after the scan completes the rest.
        if (info.extends && !info.extends->empty()) {
            if (auto parent = info_table.find(*info.extends); parent != info_table.end()) {
                if (info.segmenter_uid.empty()) info.segmenter_uid = parent->second.segmenter_uid;
                if (info.root_path.empty()) info.root_path = parent->second.root_path;
                if (info.path_pattern.empty()) info.path_pattern = parent->second.path_pattern;
            }
        }

        file_table[uid] = path;
        recordInfo(uid, info);
        document_table[uid] = std::move(doc);
        registry.registerSchema(info);
        logger->debug("Registered schema: {} from {}", uid, path);
    } catch (const std::exception& e) {
        logger->error("Error loading {}: {}", path, e.what());
    }
}

}  // namespace kovra::core
