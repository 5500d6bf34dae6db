#include <kovra/loader/schema_matching.h>

#include <algorithm>
#include <any>
#include <exception>

#include <kovra/core/interfaces.h>
#include <kovra/core/logging.h>
#include <kovra/core/nested_dict.h>
#include <kovra/core/string_utils.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/regex/bounded_regex.h>
#include <kovra/segmenters/uri_segmenter.h>

#include "candidate_index.h"

namespace kovra::core {
namespace {

constexpr char kCaseInsensitivePrefix[] = "(?i)";

std::optional<BoundedRegex> compile(const std::string& text,
                                    std::regex_constants::syntax_option_type flags) {
    try {
        return BoundedRegex(text, flags);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

// A match given up on counts as no match; the schema's author learns of it.
void warnGivenUp(const char* what, const std::string& uid, const std::string& text, RegexOutcome outcome) {
    getLogger("kovra.schema_loader")
        ->warn("{} of schema '{}' gave up on a text of {} characters ({}): counted as no match", what, uid,
               text.size(), describeRegexOutcome(outcome));
}

// The root test: the schema's segmenter judges whether the path lies under the
// root. A schema that names a segmenter the registry does not have, or that
// has a root but names no segmenter, cannot cut the path: it fits no path. One
// with neither root nor segmenter has nothing to test. Consecutive
// schemas mostly name the same segmenter, so the last one found is kept for
// the rest of one match; a look-up that finds none is repeated each time, as
// it logs each time. Schemas of an index carry a number per segmenter uid,
// so that the kept one is recognised without comparing texts.
class RootTest {
    using RootJudge = detail::RootJudge;

public:
    static constexpr std::size_t kNoGroup = detail::SegmenterFinder::kNoGroup;

    explicit RootTest(detail::SegmenterFinder& finder) : finder_(finder) {}

    // `prepared` is the built-in segmenter's test of the schema's root, when
    // the caller has one: it stands in for that segmenter's matchesRoot.
    bool fits(const KovraSchemaInfo& info, const std::string& path, std::size_t group,
              const segmenters::FilesystemSegmenter::PreparedRoot* prepared) {
        if (info.root_path.empty() && info.segmenter_uid.empty()) return true;
        ISegmenter* segmenter = find(info.segmenter_uid, group);
        if (!segmenter) return false;
        if (info.root_path.empty()) return true;
        if (prepared && last_judge_ == RootJudge::Filesystem) return prepared->covers(path);
        // The URI segmenter's matchesRoot compares schemes only; a root that
        // names a host or folders reads only the URIs that begin with them,
        // else its schema would read other hosts' paths as its own and write
        // them back under its root.
        if (last_judge_ == RootJudge::Uri)
            return static_cast<const segmenters::URISegmenter&>(*segmenter).liesUnderRoot(info.root_path, path);
        return segmenter->matchesRoot(info.root_path, path);
    }

    // The look-up a root test of the schema begins with: how the segmenter
    // found judges roots, or Missing. A root test of the group's schemas that
    // follows at once finds the segmenter kept.
    RootJudge lookUp(const KovraSchemaInfo& info, std::size_t group) {
        return find(info.segmenter_uid, group) ? last_judge_ : RootJudge::Missing;
    }

private:
    ISegmenter* find(const std::string& uid, std::size_t group) {
        if (last_ && (group == kNoGroup ? *last_uid_ == uid : group == last_group_)) return last_;
        ISegmenter* found = finder_.find(uid, group);
        if (!found) return nullptr;
        last_ = found;
        last_uid_ = &uid;
        last_group_ = group;
        last_judge_ = detail::judgeOf(*last_);
        return last_;
    }

    detail::SegmenterFinder& finder_;
    ISegmenter* last_ = nullptr;  // held by the finder while it is the last one found
    RootJudge last_judge_ = RootJudge::Opaque;
    const std::string* last_uid_ = nullptr;  // the uid as the metadata holds it
    std::size_t last_group_ = kNoGroup;
};

// Whether one schema is a candidate. `tests` are its compiled tests, or null
// to compile them into `compiled` for this call.
bool candidateFits(RootTest& root_test, const std::string& uid, const KovraSchemaInfo& info,
                   const SchemaMatchTests* tests, std::size_t group,
                   const segmenters::FilesystemSegmenter::PreparedRoot* prepared, SchemaMatchTests& compiled,
                   const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
                   const std::optional<AnyMap>& context) {
    if (uid_pattern && !globMatch(*uid_pattern, uid)) return false;
    if (path && !root_test.fits(info, *path, group, prepared)) return false;
    if ((path && !info.path_pattern.empty()) || context) {
        if (!tests) {
            compiled = SchemaMatchTests(info);
            tests = &compiled;
        }
        if (path && !tests->fitsPathPattern(*path)) return false;
        if (context && !tests->fitsContext(*context)) return false;
    }
    return true;
}

bool longerRootThenLongerUid(const KovraSchemaInfo* a, const KovraSchemaInfo* b) {
    if (a->root_path.size() != b->root_path.size()) return a->root_path.size() > b->root_path.size();
    return a->uid.size() > b->uid.size();
}

// Entries equal in both lengths have no defined order among themselves; a
// stable sort at least keeps them in uid order. `info` gives an entry's
// metadata.
template <class Entry, class Info>
void sortCandidates(std::vector<Entry>& candidates, Info&& info) {
    const auto before = [&](const Entry& a, const Entry& b) { return longerRootThenLongerUid(info(a), info(b)); };
    // Candidate lists are mostly short; for them an insertion sort, stable as
    // well, spares the buffer that std::stable_sort takes from the heap.
    constexpr std::size_t kShort = 16;
    if (candidates.size() > kShort) {
        std::stable_sort(candidates.begin(), candidates.end(), before);
        return;
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Entry moving = candidates[i];
        std::size_t j = i;
        for (; j > 0 && before(moving, candidates[j - 1]); --j) candidates[j] = candidates[j - 1];
        candidates[j] = moving;
    }
}

void sortCandidates(std::vector<const KovraSchemaInfo*>& candidates) {
    sortCandidates(candidates, [](const KovraSchemaInfo* info) { return info; });
}

// The registry's segmenters, each found held for the rest of the match.
class RegistrySegmenters final : public detail::SegmenterFinder {
public:
    explicit RegistrySegmenters(Registry& registry) : registry_(registry) {}
    ISegmenter* find(const std::string& uid, std::size_t) override {
        auto found = registry_.getSegmenter(uid);
        if (!found) return nullptr;
        held_ = std::move(found);
        return held_.get();
    }

private:
    Registry& registry_;
    std::shared_ptr<ISegmenter> held_;
};

bool hasWildcard(const std::string& pattern) { return pattern.find_first_of("*?") != std::string::npos; }

std::vector<KovraSchemaInfo> copies(const std::vector<const KovraSchemaInfo*>& entries) {
    std::vector<KovraSchemaInfo> result;
    result.reserve(entries.size());
    for (const KovraSchemaInfo* info : entries) result.push_back(*info);
    return result;
}

// Visits, in uid order, the schemas of the index whose root test may pass
// for `path`; the others would fail it, without a word, before any other
// test. Which those are shows once the segmenter of their group is known, so
// a group's segmenter is looked up where a visit of every schema would look
// it up first, at the group's first schema; then the group's candidates,
// that one among them if it may fit, join the visit.
template <class Consider>
void visitCandidates(const detail::CandidateIndex& index, RootTest& root_test, const std::string& path,
                     const std::optional<std::string>& uid_pattern, Consider&& consider) {
    const std::vector<detail::IndexedSchema>& schemas = index.schemas();
    // Positions times two to visit, plus one to look a group's segmenter up.
    detail::PositionList visit;
    visit.reserve(index.groupCount() + index.freePasses().size() + 8);
    for (std::size_t group = 0; group < index.groupCount(); ++group) {
        for (const std::size_t position : index.members(group)) {
            if (uid_pattern && !globMatch(*uid_pattern, *schemas[position].uid)) continue;
            visit.push_back(2 * position + 1);
            break;
        }
    }
    for (const std::size_t position : index.freePasses()) visit.push_back(2 * position);
    std::sort(visit.begin(), visit.end());
    for (std::size_t i = 0; i < visit.size(); ++i) {
        const std::size_t position = visit[i] / 2;
        const detail::IndexedSchema& entry = schemas[position];
        if (visit[i] % 2 == 0) {
            consider(position);
            continue;
        }
        const detail::RootJudge judge = root_test.lookUp(*entry.info, entry.segmenter_group);
        // Without a segmenter this schema fails here, as one more look-up would tell it.
        const std::size_t from = judge == detail::RootJudge::Missing ? position + 1 : position;
        const std::size_t known = visit.size();
        index.appendCandidates(entry.segmenter_group, judge, path, from, visit);
        if (visit.size() == known) continue;
        for (std::size_t j = known; j < visit.size(); ++j) visit[j] *= 2;
        std::sort(visit.begin() + static_cast<std::ptrdiff_t>(i + 1), visit.end());
    }
}

}  // namespace

namespace detail {

const CandidateIndex& loaderIndex(const FileSchemaLoader& loader) { return loader.matchIndex(); }

void matchIndexed(const CandidateIndex& index, SegmenterFinder& segmenters,
                  const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
                  const std::optional<AnyMap>& context, std::vector<std::size_t>& out) {
    SchemaMatchTests compiled;
    RootTest root_test(segmenters);
    out.clear();
    const auto consider = [&](std::size_t position) {
        const IndexedSchema& entry = index.schemas()[position];
        if (candidateFits(root_test, *entry.uid, *entry.info, entry.tests, entry.segmenter_group, &entry.root,
                          compiled, uid_pattern, path, context))
            out.push_back(position);
    };
    if (uid_pattern && !hasWildcard(*uid_pattern)) {
        // A pattern without wildcards fits only the uids it equals but for the
        // case of ASCII letters: the others are not visited.
        if (const auto* same_uid = index.sameUid(*uid_pattern)) {
            out.reserve(same_uid->size());
            for (const std::size_t position : *same_uid) consider(position);
        }
    } else if (path) {
        visitCandidates(index, root_test, *path, uid_pattern, consider);
    } else {
        out.reserve(index.schemas().size());
        for (std::size_t position = 0; position < index.schemas().size(); ++position) consider(position);
    }
    sortCandidates(out, [&](std::size_t position) { return index.schemas()[position].info; });
}

}  // namespace detail

SchemaMatchTests::SchemaMatchTests(const KovraSchemaInfo& info) : uid(info.uid) {
    const auto ecma = std::regex_constants::ECMAScript;
    if (!info.path_pattern.empty()) {
        has_path_pattern = true;
        const std::string& pattern = info.path_pattern;
        if (pattern.compare(0, 4, kCaseInsensitivePrefix) == 0)
            path_pattern = compile(pattern.substr(4), ecma | std::regex_constants::icase);
        else
            path_pattern = compile(pattern, ecma);
    }
    for (const auto& filter : info.context_filters) {
        std::vector<Expectation> expectations;
        for (const auto& [key, expected] : filter) {
            Expectation expectation{key, std::nullopt, std::nullopt};
            if (const auto* text = std::any_cast<std::string>(&expected)) {
                expectation.text = *text;
                expectation.expression = compile(*text, ecma);
            }
            expectations.push_back(std::move(expectation));
        }
        filters.push_back(std::move(expectations));
    }
}

bool SchemaMatchTests::fitsPathPattern(const std::string& path) const {
    if (!has_path_pattern) return true;
    if (!path_pattern) return false;
    try {
        const RegexOutcome outcome = path_pattern->search(path);
        if (outcome == RegexOutcome::LimitExceeded || outcome == RegexOutcome::TextTooLong)
            warnGivenUp("Path pattern", uid, path, outcome);
        return outcome == RegexOutcome::Match;
    } catch (const std::regex_error&) {
        return false;
    }
}

bool SchemaMatchTests::fitsContext(const AnyMap& context) const {
    for (const auto& filter : filters) {
        bool passes = true;
        for (const auto& expectation : filter) {
            std::any found;
            try {
                found = getNestedValue(context, expectation.key);
            } catch (const std::exception&) {
                passes = false;
                break;
            }
            const auto* value = std::any_cast<std::string>(&found);
            if (!value) {
                passes = false;
                break;
            }
            if (!expectation.text) continue;
            bool holds = false;
            if (expectation.expression) {
                try {
                    const RegexOutcome outcome = expectation.expression->match(*value);
                    if (outcome == RegexOutcome::LimitExceeded) warnGivenUp("Context filter", uid, *value, outcome);
                    // A text too long for its engine is compared as it is, as
                    // a pattern that does not compile is.
                    holds = outcome == RegexOutcome::TextTooLong ? *value == *expectation.text
                                                                 : outcome == RegexOutcome::Match;
                } catch (const std::regex_error&) {
                    holds = *value == *expectation.text;
                }
            } else {
                holds = *value == *expectation.text;
            }
            if (!holds) {
                passes = false;
                break;
            }
        }
        if (passes) return true;
    }
    return false;
}

std::vector<KovraSchemaInfo> matchSchemas(Registry& registry,
                                          const std::map<std::string, KovraSchemaInfo>& infos,
                                          const std::optional<std::string>& uid_pattern,
                                          const std::optional<std::string>& path,
                                          const std::optional<AnyMap>& context) {
    return copies(matchSchemaEntries(registry, infos, {}, uid_pattern, path, context));
}

std::vector<KovraSchemaInfo> matchSchemas(Registry& registry,
                                          const std::map<std::string, KovraSchemaInfo>& infos,
                                          const std::map<std::string, SchemaMatchTests>& tests,
                                          const std::optional<std::string>& uid_pattern,
                                          const std::optional<std::string>& path,
                                          const std::optional<AnyMap>& context) {
    return copies(matchSchemaEntries(registry, infos, tests, uid_pattern, path, context));
}

std::vector<const KovraSchemaInfo*> matchSchemaEntries(
    Registry& registry, const std::map<std::string, KovraSchemaInfo>& infos,
    const std::map<std::string, SchemaMatchTests>& tests, const std::optional<std::string>& uid_pattern,
    const std::optional<std::string>& path, const std::optional<AnyMap>& context) {
    SchemaMatchTests compiled;
    RegistrySegmenters segmenters(registry);
    RootTest root_test(segmenters);
    std::vector<const KovraSchemaInfo*> result;
    for (const auto& [uid, info] : infos) {
        const auto own = tests.find(uid);
        if (candidateFits(root_test, uid, info, own == tests.end() ? nullptr : &own->second,
                          RootTest::kNoGroup, nullptr, compiled, uid_pattern, path, context))
            result.push_back(&info);
    }
    sortCandidates(result);
    return result;
}

std::vector<KovraSchemaInfo> FileSchemaLoader::match(const std::optional<std::string>& uid_pattern,
                                                     const std::optional<std::string>& path,
                                                     const std::optional<AnyMap>& context) const {
    return copies(matchEntries(uid_pattern, path, context));
}

std::vector<const KovraSchemaInfo*> FileSchemaLoader::matchEntries(
    const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
    const std::optional<AnyMap>& context) const {
    // The loader's own tables are walked through its index: one array in uid
    // order instead of two trees, and segmenters told apart by number.
    const detail::CandidateIndex& index = matchIndex();
    RegistrySegmenters segmenters(registry);
    std::vector<std::size_t> positions;
    detail::matchIndexed(index, segmenters, uid_pattern, path, context, positions);
    std::vector<const KovraSchemaInfo*> result;
    result.reserve(positions.size());
    for (const std::size_t position : positions) result.push_back(index.schemas()[position].info);
    return result;
}

const detail::CandidateIndex& FileSchemaLoader::matchIndex() const {
    if (match_index_stale || !match_index) {
        match_index = std::make_unique<detail::CandidateIndex>(info_table, match_tests);
        match_index_stale = false;
    }
    return *match_index;
}

bool FileSchemaLoader::matchUidPattern(const std::string& uid, const std::string& pattern) const {
    return globMatch(pattern, uid);
}

}  // namespace kovra::core
