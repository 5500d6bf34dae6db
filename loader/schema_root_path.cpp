#include "schema_root_path.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include <kovra/core/string_utils.h>

namespace kovra::core {
namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Absolute in either form, or rooted at a separator: such a root is kept as
// written. A drive letter without a separator after it (C:show) is relative.
bool isRootedPath(const std::string& path) {
    if (!path.empty() && isSeparator(path[0])) return true;
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && isSeparator(path[2]);
    return drive || fs::path(path).is_absolute();
}

}  // namespace

std::string resolveSchemaRootPath(const std::string& root_path, const std::string& schema_file) {
    const std::string expanded = expandEnvironmentVariables(root_path);
    if (expanded.size() >= 3 && expanded.find("://") != std::string::npos) return expanded;
    if (isRootedPath(expanded)) return expanded;
    const fs::path joined = fs::path(schema_file).parent_path() / expanded;
    std::error_code error;
    const fs::path absolute = fs::absolute(joined, error);
    if (error) return joined.string();
    return absolute.lexically_normal().string();
}

}  // namespace kovra::core
