/*
 * Walks a directory and checks the kind of an entry, turning std::filesystem failures into
 * messages or empty results instead of letting them escape. error_code failures are described in
 * filesystem_error's wording. A filesystem_error thrown during the walk, including one thrown by
 * visit, is caught and its text returned.
 */
#include "directory_listing.h"

#include <system_error>

namespace kovra::functors::detail {
namespace fs = std::filesystem;

namespace {

// Builds a filesystem_error only to reuse its message, which combines the description, the path
// and the error code's text.
std::string describe(const std::string& what, const std::string& directory,
                     const std::error_code& error) {
    return fs::filesystem_error(what, fs::path(directory), error).what();
}

}  // namespace

std::optional<std::string> visitDirectory(
    const std::string& directory,
    const std::function<void(const fs::directory_entry&)>& visit) {
    if (directory.empty()) return std::nullopt;
    try {
        const fs::path path(directory);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // A missing path (or one below a file) is not a failure: it has no entries.
        if (status.type() == fs::file_type::not_found) return std::nullopt;
        // A status that could not be determined, such as one denied by permissions, ends the walk
        // with a message. not_found was already handled above.
        if (!fs::status_known(status)) return describe("cannot read status", directory, error);
        if (!fs::is_directory(status)) return std::nullopt;

        fs::directory_iterator it(path, error);
        // increment(error) is used instead of ++ so that a failure is reported through error and
        // ends the loop rather than throwing.
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) visit(*it);
        if (error) return describe("cannot list directory", directory, error);
    } catch (const fs::filesystem_error& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

std::optional<bool> isDirectoryEntry(const fs::directory_entry& entry, std::error_code& error) {
    // error is cleared before the call, and again once the status is known, so the caller sees a
    // reason only when the result is empty. A dangling link can set error while its status (not
    // found) is still known.
    error.clear();
    const fs::file_status status = entry.status(error);
    if (!fs::status_known(status)) return std::nullopt;
    error.clear();
    return fs::is_directory(status);
}

}  // namespace kovra::functors::detail
