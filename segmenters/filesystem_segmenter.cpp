#include <kovra/segmenters/filesystem_segmenter.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include <kovra/core/string_utils.h>

namespace kovra::segmenters {
namespace {

std::string slashForm(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string trimmedRoot(const std::string& root) {
    std::string trimmed = slashForm(root);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

bool isWildcard(const std::string& root) {
    return root.find_first_of("*?") != std::string::npos;
}

// A root written with a drive letter or with backslashes is in Windows form
// and joins with '\'; every other root joins with '/'.
bool isWindowsForm(const std::string& root) {
    const bool drive = root.size() >= 2 && root[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(root[0]));
    return drive || root.find('\\') != std::string::npos;
}

// How many leading characters of the slash-form path the trimmed root covers,
// or nothing when the path does not lie under the root. The root must end at
// a component boundary of the path. A wildcard root is compared component by
// component, each with globMatch.
std::optional<std::size_t> rootPrefixLength(const std::string& root, const std::string& path) {
    if (root.empty()) return 0;
    if (isWildcard(root)) {
        std::size_t pos = 0;
        for (const auto& component : core::splitString(root, '/')) {
            if (pos > path.size()) return std::nullopt;
            std::size_t end = path.find('/', pos);
            if (end == std::string::npos) end = path.size();
            if (!core::globMatch(component, path.substr(pos, end - pos))) return std::nullopt;
            pos = end + 1;
        }
        return pos - 1;
    }
    if (path.size() < root.size()) return std::nullopt;
    if (core::toLower(path.substr(0, root.size())) != core::toLower(root)) return std::nullopt;
    if (path.size() > root.size() && path[root.size()] != '/') return std::nullopt;
    return root.size();
}

}  // namespace

std::string FilesystemSegmenter::pathPattern() const { return "(?:[A-Za-z]:[/\\\\]|/).*"; }

std::vector<std::string> FilesystemSegmenter::splitPath(const std::string& root_path,
                                                        const std::string& path) const {
    std::string rest = slashForm(path);
    if (auto covered = rootPrefixLength(trimmedRoot(root_path), rest)) rest.erase(0, *covered);
    const auto first = rest.find_first_not_of('/');
    rest.erase(0, first == std::string::npos ? rest.size() : first);
    return core::splitString(rest, '/');
}

std::string FilesystemSegmenter::joinSegments(const std::string& root_path,
                                              const std::vector<std::string>& segments) const {
    std::string result = trimmedRoot(root_path);
    for (const auto& segment : segments) {
        if (segment.empty()) continue;
        result += '/';
        result += segment;
    }
    const bool windows = isWindowsForm(root_path);
    // A root that is only separators stands for the top of the tree.
    if (result.empty() && !root_path.empty()) return windows ? "\\" : "/";
    if (windows) std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

bool FilesystemSegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    return rootPrefixLength(trimmedRoot(root_path), slashForm(path)).has_value();
}

}  // namespace kovra::segmenters
