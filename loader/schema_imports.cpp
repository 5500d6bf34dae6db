// The "import" step of loading a schema file: imported files are loaded first
// and their templates, aliases and configuration fill what the importing
// document leaves undefined.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <kovra/core/logging.h>
#include <kovra/loader/file_schema_loader.h>

namespace kovra::core {
namespace {

namespace fs = std::filesystem;

// Whether a file to import is at `path`: anything that exists, as fs::exists
// tells (and throws what it throws), except that a name too long for the
// system names nothing, and that only a regular file (links followed) is
// one: reading a FIFO or a device would wait or run without end.
bool importableAt(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::status_known(status)) return fs::is_regular_file(status);
    if (error == std::errc::filename_too_long) return false;
    throw fs::filesystem_error("status", path, error);
}

// Makes doc[key] an object, discarding a value of any other type.
Json::Value& objectMember(Json::Value& doc, const char* key) {
    if (!doc.isMember(key) || !doc[key].isObject()) doc[key] = Json::Value(Json::objectValue);
    return doc[key];
}

// Copies the members of source that target lacks.
void copyMissingMembers(Json::Value& target, const Json::Value& source) {
    for (const auto& name : source.getMemberNames())
        if (!target.isMember(name)) target[name] = source[name];
}

void mergeImportedDocument(Json::Value& doc, const Json::Value& imported) {
    if (!imported.isObject()) return;
    for (const char* key : {"templates", "aliases"}) {
        if (imported.isMember(key) && imported[key].isObject())
            copyMissingMembers(objectMember(doc, key), imported[key]);
    }
    if (!imported.isMember("config") || !imported["config"].isObject()) return;
    const Json::Value& source = imported["config"];
    Json::Value& config = objectMember(doc, "config");
    for (const auto& key : source.getMemberNames()) {
        if (key == "variables" || key == "functor_variables" || key == "placeholder_variables") {
            if (source[key].isObject())
                copyMissingMembers(objectMember(config, key.c_str()), source[key]);
        } else if (!config.isMember(key)) {
            config[key] = source[key];
        }
    }
}

}  // namespace

void FileSchemaLoader::processImports(Json::Value& doc, const std::string& path) {
    if (!doc.isMember("import") || !doc["import"].isArray()) return;
    auto logger = getLogger("kovra.schema_loader");
    const fs::path dir = fs::path(path).parent_path();
    const Json::Value imports = doc["import"];
    for (Json::ArrayIndex i = 0; i < imports.size(); ++i) {
        const std::string name = imports[i].asString();
        const fs::path resolved = name.compare(0, 2, "./") == 0
                                      ? dir / (name.substr(2) + ".kovra")
                                      : findSchemaFile(name);
        if (resolved.empty() || !importableAt(resolved)) {
            logger->warn("Import not found: {} (from {})", name, path);
            continue;
        }
        const std::string text = resolved.string();
        const bool recorded = std::any_of(file_table.begin(), file_table.end(),
                                          [&](const auto& entry) { return entry.second == text; });
        if (!recorded) {
            logger->debug("Importing: {} -> {}", name, text);
            loadFileInfo(text);
        }
        mergeImportedDocument(doc, parseJson5File(text));
    }
}

}  // namespace kovra::core
