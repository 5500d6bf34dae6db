#include "candidate_index.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <typeinfo>

#include <kovra/segmenters/query_params_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

#include "../core/ascii_case.h"

namespace kovra::core::detail {
namespace {

constexpr std::uint64_t kHashStart = 14695981039346656037ull;
constexpr std::uint64_t kHashStep = 1099511628211ull;

std::uint64_t hashStep(std::uint64_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * kHashStep;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool beyondAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// What the index compares of a root character: '\' read as '/', ASCII
// letters in lower case.
constexpr std::array<char, 256> kFolded = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    table['\\'] = '/';
    return table;
}();

char folded(char c) { return kFolded[static_cast<unsigned char>(c)]; }

// Whether the locale's lower case of every ASCII character is the ASCII one:
// then the filesystem segmenter, which lowers through the locale, compares
// ASCII texts as the index does. Asked on every path, as the locale may
// change at any time.
bool asciiLowersPlainly() {
#ifdef __GLIBC__
    // std::tolower reads this table; comparing it whole is cheaper than
    // asking for each character.
    static const auto expected = [] {
        std::array<std::int32_t, 128> table{};
        for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        return table;
    }();
    return std::memcmp(*__ctype_tolower_loc(), expected.data(), sizeof expected) == 0;
#else
    for (int c = 0; c < 128; ++c)
        if (std::tolower(c) != (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) return false;
    return true;
#endif
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '+';
}

// The scheme the URI segmenter reads in a text: the run of scheme characters
// before the first "://" that follows one.
std::optional<std::string_view> uriScheme(std::string_view text) {
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 1)) {
        if (at == 0 || !isSchemeChar(text[at - 1])) continue;
        std::size_t begin = at;
        while (begin > 0 && isSchemeChar(text[begin - 1])) --begin;
        return text.substr(begin, at - begin);
    }
    return std::nullopt;
}

std::uint64_t schemeHash(std::string_view scheme) {
    std::uint64_t hash = kHashStart;
    for (const char c : scheme) hash = hashStep(hash, asciiLower(c));
    return hash;
}

void appendFrom(const std::vector<std::size_t>& positions, std::size_t from, PositionList& out) {
    for (auto it = std::lower_bound(positions.begin(), positions.end(), from); it != positions.end(); ++it)
        out.push_back(*it);
}

}  // namespace

RootJudge judgeOf(const ISegmenter& segmenter) {
    const std::type_info& type = typeid(segmenter);
    if (type == typeid(segmenters::FilesystemSegmenter)) return RootJudge::Filesystem;
    if (type == typeid(segmenters::URISegmenter)) return RootJudge::Uri;
    if (type == typeid(segmenters::QueryParamsSegmenter)) return RootJudge::QueryParams;
    return RootJudge::Opaque;
}

namespace {

std::vector<CandidateIndex::Listed> listed(const std::map<std::string, KovraSchemaInfo>& infos,
                                           const std::map<std::string, SchemaMatchTests>& tests) {
    std::vector<CandidateIndex::Listed> schemas;
    schemas.reserve(infos.size());
    for (const auto& [uid, info] : infos) {
        const auto own = tests.find(uid);
        schemas.push_back({&uid, &info, own == tests.end() ? nullptr : &own->second});
    }
    return schemas;
}

}  // namespace

CandidateIndex::CandidateIndex(const std::map<std::string, KovraSchemaInfo>& infos,
                               const std::map<std::string, SchemaMatchTests>& tests)
    : CandidateIndex(listed(infos, tests)) {}

CandidateIndex::CandidateIndex(const std::vector<Listed>& schemas) {
    schemas_.reserve(schemas.size());
    std::map<std::string, std::size_t> group_of;
    for (const Listed& entry : schemas) {
        const std::string& uid = *entry.uid;
        const KovraSchemaInfo& info = *entry.info;
        const std::size_t position = schemas_.size();
        const std::size_t group = group_of.emplace(info.segmenter_uid, group_of.size()).first->second;
        const bool free_pass = info.root_path.empty() && info.segmenter_uid.empty();
        schemas_.push_back(IndexedSchema{&uid, &info, entry.tests, group, free_pass,
                                         segmenters::FilesystemSegmenter::PreparedRoot(info.root_path)});
        by_uid_[asciiFolded(uid)].push_back(position);
        if (group >= groups_.size()) groups_.resize(group + 1);
        if (free_pass) {
            free_passes_.push_back(position);
            continue;
        }
        Group& members = groups_[group];
        members.members.push_back(position);
        if (info.root_path.empty()) {
            members.rootless.push_back(position);
            continue;
        }
        members.filesystem.add(position, info.root_path);
        members.uri.add(position, info.root_path);
    }
    for (Group& group : groups_) {
        group.filesystem.finish();
        std::sort(group.uri.by_scheme.begin(), group.uri.by_scheme.end());
    }
}

const std::vector<std::size_t>* CandidateIndex::sameUid(const std::string& pattern) const {
    const auto found = by_uid_.find(asciiFolded(pattern));
    return found == by_uid_.end() ? nullptr : &found->second;
}

void CandidateIndex::appendCandidates(std::size_t group, RootJudge judge, const std::string& path,
                                      std::size_t from, PositionList& out) const {
    const Group& members = groups_[group];
    switch (judge) {
        case RootJudge::Missing:  // each one looks it up again, and is told again there is none
        case RootJudge::Opaque:
            appendFrom(members.members, from, out);
            return;
        case RootJudge::Filesystem:
            appendFrom(members.rootless, from, out);
            members.filesystem.append(path, from, out);
            return;
        case RootJudge::Uri:
            appendFrom(members.rootless, from, out);
            members.uri.append(path, from, out);
            return;
        case RootJudge::QueryParams:
            // The root is not read: a query fits every root.
            if (!path.empty() && path.front() == '?') appendFrom(members.members, from, out);
            else appendFrom(members.rootless, from, out);
            return;
    }
}

void CandidateIndex::FilesystemRoots::add(std::size_t position, const std::string& root) {
    std::size_t length = root.size();
    while (length > 0 && isSeparator(root[length - 1])) --length;
    if (length == 0) {
        everywhere.push_back(position);
        return;
    }
    const auto end = root.begin() + static_cast<std::ptrdiff_t>(length);
    if (std::any_of(root.begin(), end, [](char c) { return c == '*' || c == '?' || beyondAscii(c); })) {
        tested.push_back(position);
        return;
    }
    std::uint64_t hash = kHashStart;
    for (auto it = root.begin(); it != end; ++it) hash = hashStep(hash, folded(*it));
    keys.push_back(Key{hash, length, position});
    literal.push_back(position);
    lengths.push_back(length);
}

void CandidateIndex::FilesystemRoots::finish() {
    std::sort(keys.begin(), keys.end());
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    // The prepared roots were lowered through the locale of this moment.
    lowered_plainly = asciiLowersPlainly();
}

void CandidateIndex::FilesystemRoots::append(const std::string& path, std::size_t from,
                                             PositionList& out) const {
    appendFrom(everywhere, from, out);
    appendFrom(tested, from, out);
    if (literal.empty()) return;
    if (!lowered_plainly || !asciiLowersPlainly()) {
        appendFrom(literal, from, out);
        return;
    }
    // A root fits when it is the path's text up to a separator or the end,
    // compared as folded: the path is hashed once, up to each root length
    // that ends where a component does.
    std::uint64_t hash = kHashStart;
    std::size_t hashed = 0;
    for (const std::size_t length : lengths) {
        if (length > path.size()) return;
        if (length < path.size() && !isSeparator(path[length])) continue;
        for (; hashed < length; ++hashed) {
            const char c = path[hashed];
            if (beyondAscii(c)) {
                // No ASCII root goes on past this byte unless the locale
                // lowers it to ASCII: then the longer roots are tested.
                if (std::tolower(static_cast<unsigned char>(c)) >= 0x80) return;
                for (const Key& key : keys)
                    if (key.length > hashed && key.position >= from) out.push_back(key.position);
                return;
            }
            hash = hashStep(hash, folded(c));
        }
        const Key low{hash, length, 0};
        for (auto it = std::lower_bound(keys.begin(), keys.end(), low);
             it != keys.end() && it->hash == hash && it->length == length; ++it)
            if (it->position >= from) out.push_back(it->position);
    }
}

void CandidateIndex::UriRoots::add(std::size_t position, const std::string& root) {
    if (const auto scheme = uriScheme(root)) by_scheme.emplace_back(schemeHash(*scheme), position);
}

void CandidateIndex::UriRoots::append(const std::string& path, std::size_t from,
                                      PositionList& out) const {
    if (by_scheme.empty()) return;
    const auto scheme = uriScheme(path);
    if (!scheme) return;
    const std::uint64_t hash = schemeHash(*scheme);
    for (auto it = std::lower_bound(by_scheme.begin(), by_scheme.end(), std::make_pair(hash, std::size_t{0}));
         it != by_scheme.end() && it->first == hash; ++it)
        if (it->second >= from) out.push_back(it->second);
}

}  // namespace kovra::core::detail
