#pragma once

// Schemas' metadata arranged so that the candidates for a path are found
// without testing every schema: by segmenter uid, and within each segmenter
// by what the built-in segmenters compare of a root; and the match through
// it. The loader's own tables and the resolver's view of its schemas are
// matched this way. Not installed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/core/schema_records.h>
#include <kovra/loader/schema_matching.h>
#include <kovra/segmenters/filesystem_segmenter.h>

namespace kovra::core {
class FileSchemaLoader;
}

namespace kovra::core::detail {

// How the segmenter found for a segmenter uid judges roots. Only the
// built-in classes themselves are known: a subclass, or any other
// segmenter, may test roots its own way, and Missing is a uid the registry
// found no segmenter for.
enum class RootJudge { Filesystem, Uri, QueryParams, Opaque, Missing };

RootJudge judgeOf(const ISegmenter& segmenter);

// Positions of schemas gathered for one match: a few held in place, more on
// the heap, always in one run of memory.
class PositionList {
public:
    PositionList() = default;
    PositionList(const PositionList&) = delete;
    PositionList& operator=(const PositionList&) = delete;

    void reserve(std::size_t count) {
        if (count > kInline) heap_.reserve(count);
    }
    void push_back(std::size_t position) {
        if (!heap_.empty() || size_ == kInline) {
            if (heap_.empty()) heap_.assign(inline_, inline_ + kInline);
            heap_.push_back(position);
        } else {
            inline_[size_] = position;
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    std::size_t* begin() { return heap_.empty() ? inline_ : heap_.data(); }
    std::size_t* end() { return begin() + size_; }
    std::size_t& operator[](std::size_t n) { return begin()[n]; }

private:
    static constexpr std::size_t kInline = 16;
    std::size_t inline_[kInline];
    std::vector<std::size_t> heap_;  // every position, once past kInline
    std::size_t size_ = 0;
};

// One recorded schema as matching reads it, in uid order; schemas with the
// same segmenter uid share a group number.
struct IndexedSchema {
    const std::string* uid;
    const KovraSchemaInfo* info;
    const SchemaMatchTests* tests;  // null when none were compiled
    std::size_t segmenter_group;
    // Neither root nor segmenter uid: the root test passes without a look-up.
    bool free_pass;
    // The root test of the built-in filesystem segmenter for the schema's root.
    segmenters::FilesystemSegmenter::PreparedRoot root;
};

class CandidateIndex {
public:
    CandidateIndex(const std::map<std::string, KovraSchemaInfo>& infos,
                   const std::map<std::string, SchemaMatchTests>& tests);
    // Schemas listed in uid order, a uid perhaps more than once; what they
    // point to outlives the index.
    struct Listed {
        const std::string* uid;
        const KovraSchemaInfo* info;
        const SchemaMatchTests* tests;  // null for none
    };
    explicit CandidateIndex(const std::vector<Listed>& schemas);

    const std::vector<IndexedSchema>& schemas() const { return schemas_; }

    // The positions of the uids equal to `pattern` but for the case of ASCII
    // letters, or null.
    const std::vector<std::size_t>* sameUid(const std::string& pattern) const;

    // Positions of the schemas that pass the root test of any path.
    const std::vector<std::size_t>& freePasses() const { return free_passes_; }

    std::size_t groupCount() const { return groups_.size(); }

    // The positions, ascending, of a group's schemas whose root test looks
    // up the segmenter.
    const std::vector<std::size_t>& members(std::size_t group) const { return groups_[group].members; }

    // Appends the positions from `from` on of the group's schemas that may
    // fit `path` when the group's segmenter judges roots as `judge`: every
    // schema whose root test could pass. They come in no particular order.
    void appendCandidates(std::size_t group, RootJudge judge, const std::string& path, std::size_t from,
                          PositionList& out) const;

private:
    // The literal roots of a group as the filesystem segmenter compares them:
    // the root without its trailing separators, '\' read as '/', ASCII
    // letters in lower case, hashed.
    struct FilesystemRoots {
        std::vector<std::size_t> everywhere;  // only separators: the top of every path
        std::vector<std::size_t> tested;      // wildcards or bytes beyond ASCII: tested on every path
        std::vector<std::size_t> literal;     // every other one, ascending
        // (hash, length, position), sorted.
        struct Key {
            std::uint64_t hash;
            std::size_t length;
            std::size_t position;
            bool operator<(const Key& other) const {
                return hash != other.hash ? hash < other.hash
                                          : length != other.length ? length < other.length
                                                                   : position < other.position;
            }
        };
        std::vector<Key> keys;
        std::vector<std::size_t> lengths;  // of the literal roots, ascending, each once
        // Whether the locale lowered ASCII as ASCII when the roots were prepared.
        bool lowered_plainly = true;

        void add(std::size_t position, const std::string& root);
        void finish();
        void append(const std::string& path, std::size_t from, PositionList& out) const;
    };

    // The roots of a group as the URI segmenter compares them: by scheme,
    // ASCII letters in lower case, hashed. A root without a scheme fits no
    // path and is left out.
    struct UriRoots {
        std::vector<std::pair<std::uint64_t, std::size_t>> by_scheme;  // (hash, position), sorted

        void add(std::size_t position, const std::string& root);
        void append(const std::string& path, std::size_t from, PositionList& out) const;
    };

    struct Group {
        std::vector<std::size_t> members;   // all that look the segmenter up
        std::vector<std::size_t> rootless;  // of those, the ones without a root: they pass once it is found
        FilesystemRoots filesystem;
        UriRoots uri;
    };

    std::vector<IndexedSchema> schemas_;
    std::vector<std::size_t> free_passes_;
    std::vector<Group> groups_;
    // By the uid with its ASCII letters in lower case.
    std::unordered_map<std::string, std::vector<std::size_t>> by_uid_;
};

// Where a match finds the segmenter that a segmenter uid names: null for
// none (a look-up that finds none is made, and may log, again each time).
// `group` is the uid's segmenter group in the index, or kNoGroup.
class SegmenterFinder {
public:
    static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
    virtual ~SegmenterFinder() = default;
    virtual ISegmenter* find(const std::string& uid, std::size_t group) = 0;
};

// The index of a loader's tables as they are now, made on first need.
const CandidateIndex& loaderIndex(const FileSchemaLoader& loader);

// The positions in `index` of the schemas that fit a request, best first, as
// FileSchemaLoader::match orders them, written into `out`.
void matchIndexed(const CandidateIndex& index, SegmenterFinder& segmenters,
                  const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
                  const std::optional<AnyMap>& context, std::vector<std::size_t>& out);

}  // namespace kovra::core::detail
