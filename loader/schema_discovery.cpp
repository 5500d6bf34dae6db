#include "schema_discovery.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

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
    constexpr std::string_view extension = ".kovra";
    const auto dot = file_name.rfind('.');
    return dot != std::string::npos && dot != 0 && file_name.compare(dot, std::string::npos, extension) == 0;
}

namespace {

// The status of a search-path entry, as fs::status gives it (and throws what
// it throws), except that a name too long for the system counts as missing:
// no directory can be found under it.
fs::file_status entryStatus(const fs::path& entry, std::error_code& too_long) {
    std::error_code error;
    const fs::file_status status = fs::status(entry, error);
    if (error == std::errc::filename_too_long) {
        too_long = error;
        return fs::file_status(fs::file_type::not_found);
    }
    if (status.type() == fs::file_type::none) throw fs::filesystem_error("status", entry, error);
    return status;
}

// A search-path entry that names no directory, reported once per scan. A
// ':' in a missing entry most likely separates directories the Unix way.
void reportNoDirectory(const std::string& entry, const fs::file_status& status, const std::error_code& too_long) {
    auto logger = getLogger("kovra.schema_loader");
    if (too_long)
        logger->warn("Search path directory does not exist: {} ({})", entry, too_long.message());
    else if (fs::exists(status))
        logger->warn("Search path entry is not a directory: {}", entry);
    else if (entry.find(':') != std::string::npos)
        logger->warn("Search path directory does not exist: {} (KOVRA_SCHEMA_PATH separates directories "
                     "with ';', not ':')",
                     entry);
    else
        logger->warn("Search path directory does not exist: {}", entry);
}

void reportUnreadable(const fs::path& path, const std::error_code& error) {
    getLogger("kovra.schema_loader")->warn("Cannot read {} ({}), skipped", path.string(), error.message());
}

}  // namespace

// A file-system error while an entry itself is tested leaves preload, which
// then counts as not done; an entry whose name is too long for the system is
// warned about as missing instead, so that one such entry does not keep every
// other from loading. Below an entry, what cannot be read (a folder
// without permission, a link that loops) is skipped with a warning.
void FileSchemaLoader::discoverFiles() {
    auto logger = getLogger("kovra.schema_loader");
    const auto entries = schemaSearchPath();
    if (!entries) {
        logger->warn("KOVRA_SCHEMA_PATH environment variable not set");
        return;
    }
    for (const auto& entry : *entries) {
        if (entry.empty()) continue;
        std::error_code too_long;
        const fs::file_status status = entryStatus(entry, too_long);
        if (!fs::is_directory(status)) {
            reportNoDirectory(entry, status, too_long);
            continue;
        }
        logger->debug("Scanning directory: {}", entry);
        scanDirectory(entry);
    }
    logger->info("Discovered {} schema files", file_table.size());
}

// Depth first, each folder's contents as soon as the folder is met, in the
// order of the listings; links to folders are not followed. Open folders are
// kept on a list rather than the call stack, so depth costs no stack.
void FileSchemaLoader::scanDirectory(const fs::path& top) {
    struct OpenFolder {
        fs::path path;
        fs::directory_iterator next;
    };
    std::vector<OpenFolder> open;
    auto enter = [&](const fs::path& folder) {
        std::error_code error;
        fs::directory_iterator listing(folder, error);
        if (error)
            reportUnreadable(folder, error);
        else
            open.push_back({folder, std::move(listing)});
    };

    enter(top);
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        if (folder.next == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        const fs::directory_entry item = *folder.next;
        std::error_code listing_error;
        folder.next.increment(listing_error);
        if (listing_error) {
            reportUnreadable(folder.path, listing_error);
            open.pop_back();
        }

        // An entry counts as what it is (as the listing told, mostly), a link
        // as what it leads to; a link that leads nowhere is no file, and links
        // to folders are not followed.
        std::error_code error;
        const bool link = item.is_symlink(error);
        fs::file_type type = fs::file_type::none;
        if (!error) {
            if (link) {
                type = item.status(error).type();
                if (type == fs::file_type::not_found) error.clear();
            } else if (item.is_directory(error)) {
                type = fs::file_type::directory;
            } else if (!error && item.is_regular_file(error)) {
                type = fs::file_type::regular;
            }
        }
        if (error) {
            reportUnreadable(item.path(), error);
        } else if (type == fs::file_type::directory && !link) {
            enter(item.path());
        } else if (type == fs::file_type::regular && hasSchemaExtension(item.path().filename().string())) {
            loadFileInfo(item.path().string());
        }
    }
}

// The first entry/name.kovra that exists; an empty entry stands for the
// current directory, and one whose name is too long holds nothing.
fs::path FileSchemaLoader::findSchemaFile(const std::string& name) {
    const auto entries = schemaSearchPath();
    if (!entries) return {};
    for (const auto& entry : *entries) {
        fs::path candidate = fs::path(entry) / (name + ".kovra");
        std::error_code too_long;
        if (fs::exists(entryStatus(candidate, too_long))) return candidate;
    }
    return {};
}

}  // namespace kovra::core
