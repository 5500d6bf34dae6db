#include <kovra/segmenters/filesystem_segmenter.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <kovra/core/string_utils.h>

#include "filesystem_split.h"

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

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char lowerSlashForm(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c == '\\' ? '/' : c)));
}

// The length of the root without its trailing separators.
std::size_t trimmedRootLength(const std::string& root) {
    std::size_t length = root.size();
    while (length > 0 && isSeparator(root[length - 1])) --length;
    return length;
}

bool isWildcardChar(char c) { return c == '*' || c == '?'; }

// rootPrefixLength(trimmedRoot(root), slashForm(path)) without building the
// two texts, which every root test of every candidate schema would otherwise
// do. One pass compares the texts; a root with a wildcard anywhere takes the
// component-wise comparison instead.
std::optional<std::size_t> coveredByRoot(const std::string& root, const std::string& path) {
    const std::size_t length = trimmedRootLength(root);
    if (length == 0) return 0;
    // Most paths begin with their root byte for byte: then only a wildcard in
    // the root could make the answer other than the boundary test's.
    if (path.size() >= length && std::memcmp(path.data(), root.data(), length) == 0 &&
        !std::memchr(root.data(), '*', length) && !std::memchr(root.data(), '?', length)) {
        if (path.size() > length && !isSeparator(path[length])) return std::nullopt;
        return length;
    }
    const auto componentWise = [&] { return rootPrefixLength(trimmedRoot(root), slashForm(path)); };
    for (std::size_t i = 0; i < length; ++i) {
        const char r = root[i];
        if (isWildcardChar(r)) return componentWise();
        if (i < path.size() && (path[i] == r || lowerSlashForm(path[i]) == lowerSlashForm(r))) continue;
        // A mismatch: only a wildcard further on could still let the root fit.
        const auto rest = root.begin() + static_cast<std::ptrdiff_t>(i + 1);
        if (std::any_of(rest, root.begin() + static_cast<std::ptrdiff_t>(length), isWildcardChar))
            return componentWise();
        return std::nullopt;
    }
    if (path.size() > length && !isSeparator(path[length])) return std::nullopt;
    return length;
}

}  // namespace

std::string FilesystemSegmenter::pathPattern() const { return "(?:[A-Za-z]:[/\\\\]|/).*"; }

FilesystemCut splitFilesystemPath(const std::string& root_path, const std::string& path,
                                  std::vector<std::string>& parts) {
    // The pieces between separators of the slash-form path below the root,
    // leading separators skipped, as splitString cuts them.
    const std::optional<std::size_t> covered = coveredByRoot(root_path, path);
    std::size_t start = covered.value_or(0);
    // The join writes the root without its trailing separators, then '/'
    // and a component for each: the path must be that text already.
    const std::size_t root_length = trimmedRootLength(root_path);
    bool joins_back = covered && *covered == root_length && !isWindowsForm(root_path) &&
                      std::memcmp(path.data(), root_path.data(), root_length) == 0;
    // One '/' between the root and the first component.
    if (start < path.size() && (path[start] != '/' || start + 1 == path.size() || isSeparator(path[start + 1])))
        joins_back = false;
    while (start < path.size() && isSeparator(path[start])) ++start;
    std::size_t count = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (count < parts.size())
            parts[count].assign(path, start, end - start);
        else
            parts.emplace_back(path, start, end - start);
        ++count;
        // One '/' between components and none at the end.
        if (end < path.size() && (path[end] != '/' || end + 1 == path.size() || isSeparator(path[end + 1])))
            joins_back = false;
        start = end + 1;
    }
    parts.resize(count);
    // A root of separators alone, with no component, joins as "/".
    return FilesystemCut{covered.has_value(), joins_back && (count > 0 || root_length > 0)};
}

std::vector<std::string> FilesystemSegmenter::splitPath(const std::string& root_path,
                                                        const std::string& path) const {
    std::vector<std::string> parts;
    parts.reserve(static_cast<std::size_t>(1 + std::count_if(path.begin(), path.end(), isSeparator)));
    splitFilesystemPath(root_path, path, parts);
    return parts;
}

namespace {

// joinSegments' text written into `result`, which keeps its capacity.
void joinInto(const std::string& root_path, const std::string* segments, std::size_t count,
              std::string& result) {
    const bool windows = isWindowsForm(root_path);
    const char separator = windows ? '\\' : '/';
    std::size_t size = root_path.size();
    for (std::size_t i = 0; i < count; ++i) size += segments[i].size() + 1;
    result.clear();
    result.reserve(size);
    // The root in slash form (a root with a backslash is in Windows form); a
    // Windows-form result then writes every separator, those inside segments
    // included, as a backslash.
    const std::size_t root_length = trimmedRootLength(root_path);
    if (!windows) {
        result.append(root_path, 0, root_length);
    } else {
        for (std::size_t i = 0; i < root_length; ++i)
            result += isSeparator(root_path[i]) ? separator : root_path[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& segment = segments[i];
        if (segment.empty()) continue;
        result += separator;
        if (!windows) {
            result += segment;
            continue;
        }
        for (const char c : segment) result += isSeparator(c) ? separator : c;
    }
    // A root that is only separators stands for the top of the tree.
    if (result.empty() && !root_path.empty()) result = windows ? "\\" : "/";
}

}  // namespace

std::string FilesystemSegmenter::joinSegments(const std::string& root_path,
                                              const std::vector<std::string>& segments) const {
    std::string result;
    joinInto(root_path, segments.data(), segments.size(), result);
    return result;
}

void FilesystemSegmenter::joinSegmentInto(const std::string& root_path, const std::string& segment,
                                          std::string& out) const {
    // The common join, a folder below a root in slash form, as joinInto writes it.
    const bool drive = root_path.size() >= 2 && root_path[1] == ':';
    if (!segment.empty() && !drive && !std::memchr(root_path.data(), '\\', root_path.size())) {
        const std::size_t length = trimmedRootLength(root_path);
        out.resize(length + 1 + segment.size());
        char* const at = out.data();
        std::memcpy(at, root_path.data(), length);
        at[length] = '/';
        std::memcpy(at + length + 1, segment.data(), segment.size());
        return;
    }
    joinInto(root_path, &segment, 1, out);
}

bool FilesystemSegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    return coveredByRoot(root_path, path).has_value();
}

FilesystemSegmenter::PreparedRoot::PreparedRoot(const std::string& root_path) : root_(root_path) {
    const std::size_t length = trimmedRootLength(root_path);
    literal_ = std::none_of(root_path.begin(), root_path.begin() + static_cast<std::ptrdiff_t>(length),
                            isWildcardChar);
    if (!literal_) return;
    lowered_.resize(length);
    for (std::size_t i = 0; i < length; ++i) lowered_[i] = lowerSlashForm(root_path[i]);
}

bool FilesystemSegmenter::PreparedRoot::covers(const std::string& path) const {
    if (!literal_) return coveredByRoot(root_, path).has_value();
    // As coveredByRoot: every character of the root matches (case and
    // separator style aside) and the path ends or goes on with a separator.
    const std::size_t length = lowered_.size();
    if (length == 0) return true;
    if (path.size() < length || (path.size() > length && !isSeparator(path[length]))) return false;
    if (std::memcmp(path.data(), root_.data(), length) == 0) return true;
    // Roots that differ mostly differ at their end.
    for (std::size_t i = length; i-- > 0;)
        if (lowerSlashForm(path[i]) != lowered_[i]) return false;
    return true;
}

}  // namespace kovra::segmenters
