#include <kovra/segmenters/uri_segmenter.h>

#include <optional>
#include <string_view>

#include <kovra/core/string_utils.h>

#include "../core/percent_decoding.h"

namespace kovra::segmenters {
namespace {

// The URI grammar is matched by hand rather than with std::regex: libstdc++
// matches recursively, one stack frame or more per character, and a long URI
// would overflow the stack. The scanners below give exactly the results of
// the patterns they stand for (pathPattern() returns the whole-URI one).

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '+';
}

struct UriText {
    std::string_view scheme;
    std::string_view rest;   // everything after "://" up to the first '?'
    std::string_view query;  // from the '?' to the end; empty when absent
};

// Whole-text match of "([a-zA-Z0-9\-_+]+)://([^?]+)(\?.*)?".
std::optional<UriText> matchUri(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSchemeChar(text[i])) ++i;
    if (i == 0 || text.substr(i, 3) != "://") return std::nullopt;
    const std::size_t rest_begin = i + 3;
    const std::size_t question = text.find('?', rest_begin);
    const std::size_t rest_end = question == std::string_view::npos ? text.size() : question;
    if (rest_end == rest_begin) return std::nullopt;
    UriText uri{text.substr(0, i), text.substr(rest_begin, rest_end - rest_begin), {}};
    if (question != std::string_view::npos) {
        uri.query = text.substr(question);
        // ECMAScript '.' stops at line terminators, so the query must hold none.
        if (uri.query.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
    }
    return uri;
}

// Leftmost match of "([a-zA-Z0-9\-_+]+)://([^?]*)" anywhere in the text. A
// run of scheme characters cannot end in ':', so the match starts at the run
// that ends at the first "://" preceded by a scheme character.
std::optional<UriText> searchUri(std::string_view text) {
    for (std::size_t at = text.find("://"); at != std::string_view::npos;
         at = text.find("://", at + 1)) {
        if (at == 0 || !isSchemeChar(text[at - 1])) continue;
        std::size_t begin = at;
        while (begin > 0 && isSchemeChar(text[begin - 1])) --begin;
        const std::size_t rest_begin = at + 3;
        const std::size_t question = text.find('?', rest_begin);
        const std::size_t rest_end = question == std::string_view::npos ? text.size() : question;
        return UriText{text.substr(begin, at - begin),
                       text.substr(rest_begin, rest_end - rest_begin), {}};
    }
    return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Characters a path segment may hold as they are: unreserved, sub-delims,
// ':' and '@'. An authority may also hold the brackets of an IP literal.
bool keepsInSegment(char c, bool authority) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '@':
        return true;
    case '[': case ']':
        return authority;
    default:
        return false;
    }
}

void appendEncoded(std::string& out, const std::string& segment, bool authority) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : segment) {
        if (keepsInSegment(c, authority)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
}

// A text that a URI can end on as its query: a '?', then no line break (the
// split reads no query that holds one).
bool isQueryText(const std::string& segment) {
    return !segment.empty() && segment.front() == '?' && segment.find_first_of("\n\r") == std::string::npos;
}

// The authority and the non-empty folders of "authority/folder/...", decoded.
struct Location {
    std::string authority;
    std::vector<std::string> folders;
};

Location locate(std::string_view rest) {
    Location location;
    const std::size_t slash = rest.find('/');
    location.authority = core::percentDecode(rest.substr(0, slash));
    if (slash == std::string_view::npos) return location;
    std::size_t begin = slash + 1;
    while (begin <= rest.size()) {
        std::size_t end = rest.find('/', begin);
        if (end == std::string_view::npos) end = rest.size();
        if (end > begin) location.folders.push_back(core::percentDecode(rest.substr(begin, end - begin)));
        begin = end + 1;
    }
    return location;
}

// One component of the root and one of the path are the same when they
// decode to the same text but for the case of ASCII letters.
bool sameComponent(std::string_view a, std::string_view b) {
    if (a.find('%') == std::string_view::npos && b.find('%') == std::string_view::npos)
        return equalsIgnoringCase(a, b);
    return equalsIgnoringCase(core::percentDecode(a), core::percentDecode(b));
}

// The authority of "authority/folder/..." and its non-empty folders, one by
// one, as locate() cuts them, without decoding.
class ComponentCursor {
public:
    explicit ComponentCursor(std::string_view rest) : rest_(rest) {
        const std::size_t slash = rest_.find('/');
        authority_ = rest_.substr(0, slash);
        at_ = slash == std::string_view::npos ? rest_.size() : slash;
    }
    std::string_view authority() const { return authority_; }
    // The next non-empty folder, or false when none is left.
    bool next(std::string_view& folder) {
        while (at_ < rest_.size()) {
            const std::size_t begin = at_ + 1;
            std::size_t end = rest_.find('/', begin);
            if (end == std::string_view::npos) end = rest_.size();
            at_ = end;
            if (end > begin) {
                folder = rest_.substr(begin, end - begin);
                return true;
            }
        }
        return false;
    }

private:
    std::string_view rest_;
    std::string_view authority_;
    std::size_t at_;
};

// How many leading components of a URI belong to a root that names an
// authority or folders (`root_rest` not empty): the authority, when not
// empty, and the root's folders; nothing when the URI does not begin with
// them. Components are compared as decoded, ignoring the case of ASCII letters.
std::optional<std::size_t> rootComponents(std::string_view root_rest, std::string_view path_rest) {
    ComponentCursor root(root_rest);
    ComponentCursor path(path_rest);
    if (!sameComponent(root.authority(), path.authority())) return std::nullopt;
    std::size_t count = root.authority().empty() ? 0 : 1;
    for (std::string_view base, folder; root.next(base); ++count)
        if (!path.next(folder) || !sameComponent(base, folder)) return std::nullopt;
    return count;
}

// joinSegments, or with `query_last` false joinFolders.
std::string joinUri(const std::string& root_path, const std::vector<std::string>& segments, bool query_last) {
    std::string result = "file";
    std::string_view base;
    // "file:///" names an empty authority: it stays, so segments follow a '/'.
    bool empty_authority = false;
    if (const auto root = searchUri(root_path)) {
        result.assign(root->scheme);
        base = root->rest;
        empty_authority = !base.empty() && base.front() == '/';
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    }
    result += "://";
    result += base;

    // Only the last segment can be the query: a query ends the URI, and one
    // read from the middle of a path was a folder.
    std::size_t last = segments.size();
    while (last > 0 && segments[last - 1].empty()) --last;
    bool separate = !base.empty() || empty_authority;
    bool appended = false;
    const std::string* query = nullptr;
    for (std::size_t i = 0; i < last; ++i) {
        const std::string& segment = segments[i];
        if (segment.empty()) continue;
        // In the authority's place a '?' is encoded like any other character.
        if (query_last && i + 1 == last && separate && isQueryText(segment)) {
            query = &segment;
            break;
        }
        if (separate) result += '/';
        appendEncoded(result, segment, /*authority=*/!separate);
        separate = appended = true;
    }
    // "file:///" with nothing below it stays itself rather than losing its path.
    if (base.empty() && empty_authority && !appended) result += '/';
    if (query) result += *query;
    return result;
}

}  // namespace

std::string URISegmenter::pathPattern() const { return "([a-zA-Z0-9\\-_+]+)://([^?]+)(\\?.*)?"; }

std::vector<std::string> URISegmenter::splitPath(const std::string& root_path,
                                                 const std::string& path) const {
    const auto uri = matchUri(path);
    if (!uri) return {};
    Location where = locate(uri->rest);
    // The root's own components are dropped when the path begins with them;
    // a path that does not keeps every component.
    std::size_t drop = 0;
    if (const auto root = searchUri(root_path); root && !root->rest.empty() && equalsIgnoringCase(root->scheme, uri->scheme))
        drop = rootComponents(root->rest, uri->rest).value_or(0);

    std::vector<std::string> components;
    components.reserve(where.folders.size() + 2);
    if (!where.authority.empty()) components.push_back(std::move(where.authority));
    for (auto& folder : where.folders) components.push_back(std::move(folder));
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(drop));
    if (!uri->query.empty()) components.emplace_back(uri->query);
    return components;
}

std::string URISegmenter::joinSegments(const std::string& root_path,
                                       const std::vector<std::string>& segments) const {
    return joinUri(root_path, segments, /*query_last=*/true);
}

std::string URISegmenter::joinFolders(const std::string& root_path,
                                      const std::vector<std::string>& folders) const {
    return joinUri(root_path, folders, /*query_last=*/false);
}

bool URISegmenter::joinsAsQuery(const std::string& root_path, const std::string& segment) const {
    if (!isQueryText(segment)) return false;
    const auto root = searchUri(root_path);
    if (!root) return false;
    std::string_view base = root->rest;
    if (!base.empty() && base.front() == '/') return true;  // an empty authority
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return !base.empty();
}

bool URISegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    const auto root = searchUri(root_path);
    if (!root) return false;
    const auto other = searchUri(path);
    return other && equalsIgnoringCase(root->scheme, other->scheme);
}

bool URISegmenter::liesUnderRoot(const std::string& root_path, const std::string& path) const {
    const auto root = searchUri(root_path);
    if (!root) return false;
    const auto other = searchUri(path);
    if (!other || !equalsIgnoringCase(root->scheme, other->scheme)) return false;
    if (root->rest.empty()) return true;  // a scheme alone: every URI of it
    // A text that does not split as a URI has no authority to begin with the root's.
    const auto uri = matchUri(path);
    return uri && rootComponents(root->rest, uri->rest).has_value();
}

}  // namespace kovra::segmenters
