#pragma once

// Directory walking shared by the glob functors; internal to kovra_core.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace kovra::functors::detail {

// Calls visit with every entry of the directory, in the platform's order and
// without descending ("." and ".." never appear). An empty text, a path that
// does not exist and one that is not a directory (links followed) have no
// entries. Returns why the walk ended early, the entries visited until then
// standing, or nothing when it completed. visit may end the walk by throwing
// std::filesystem::filesystem_error.
std::optional<std::string> visitDirectory(
    const std::string& directory,
    const std::function<void(const std::filesystem::directory_entry&)>& visit);

// Whether the entry is a directory, links followed; a dangling link is not.
// Nothing when its status cannot be read (a link that loops, say), with the
// reason in `error`.
std::optional<bool> isDirectoryEntry(const std::filesystem::directory_entry& entry,
                                     std::error_code& error);

}  // namespace kovra::functors::detail
