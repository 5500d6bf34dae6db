#include <kovra/loader/schema_discovery.h>

#include <cstdlib>
#include <filesystem>

#include <kovra/core/logging.h>
#include <kovra/core/string_utils.h>
#include <kovra/loader/file_schema_loader.h>

namespace kovra::core {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> schemaSearchPath() {
    const char* value = std::getenv("KOVRA_SCHEMA_PATH");
    if (!value) return std::nullopt;
    return splitString(value, ';');
}

bool hasSchemaExtension(const std::string& file_name) {
    static const std::string extension = ".kovra";
    const auto dot = file_name.rfind('.');
    return dot != std::string::npos && dot != 0 && file_name.compare(dot, std::string::npos, extension) == 0;
}

// File-system errors (an unreadable directory met during the walk, say) are
// not caught: they leave preload, which then counts as not done.
void FileSchemaLoader::discoverFiles() {
    auto logger = getLogger("kovra.schema_loader");
    const auto entries = schemaSearchPath();
    if (!entries) {
        logger->warn("KOVRA_SCHEMA_PATH environment variable not set");
        return;
    }
    for (const auto& entry : *entries) {
        if (entry.empty()) continue;
        if (!fs::is_directory(entry)) {
            logger->debug("Search path directory does not exist: {}", entry);
            continue;
        }
        logger->debug("Scanning directory: {}", entry);
        for (const auto& item : fs::recursive_directory_iterator(entry)) {
            if (item.is_regular_file() && hasSchemaExtension(item.path().filename().string()))
                loadFileInfo(item.path().string());
        }
    }
    logger->info("Discovered {} schema files", file_table.size());
}

// The first entry/name.kovra that exists; an empty entry stands for the
// current directory.
fs::path FileSchemaLoader::findSchemaFile(const std::string& name) {
    const auto entries = schemaSearchPath();
    if (!entries) return {};
    for (const auto& entry : *entries) {
        fs::path candidate = fs::path(entry) / (name + ".kovra");
        if (fs::exists(candidate)) return candidate;
    }
    return {};
}

}  // namespace kovra::core
