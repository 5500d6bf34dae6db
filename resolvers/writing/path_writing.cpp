// Path writing: one level of a segment tree formatted from a context, joined
// to the path written so far, and followed down switch branches, option
// branches and default children to the requested endpoints.

#include "path_writing.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "../snapshot/snapshot.h"
#include "../snapshot/graph_cache.h"
#include "../common/component_place.h"
#include "../common/context_values.h"
#include "../common/credential_masking.h"
#include "format_rules.h"
#include "partition_query.h"
#include "debug_lines.h"
#include "../common/resolver_loggers.h"
#include "../common/thread_pooled.h"

namespace kovra::resolvers {
namespace {

// Depth 100 still writes; a branch that reaches 101 fails.
constexpr int kMaxDepth = 100;

using Endpoints = std::optional<std::vector<std::string>>;

int statusNumber(ResolverStatus status) { return static_cast<int>(status); }

bool succeeded(ResolverStatus status) { return hasFlag(status, ResolverStatus::SUCCESS); }

// The first requested name that finds the endpoint, or null.
const std::string* requestedName(const Endpoints& endpoints, const std::string& endpoint) {
    if (!endpoints) return nullptr;
    for (const auto& requested : *endpoints)
        if (endpointMatches(requested, endpoint)) return &requested;
    return nullptr;
}

// Of the matches from `first` on, the first match of each path text; matches
// without a path all stay. The kept ones close up in place. A level mostly
// writes one or two matches: they are compared in place; a long list (one
// match per entry of a folder) is checked against a set of the texts kept.
// Out of line: a level mostly writes a single match, which keeps.
[[gnu::noinline]] void dedupeSeveralMatches(std::vector<KovraResolveMatch>& matches, std::size_t first) {
    constexpr std::size_t kComparedInPlace = 8;
    const auto begin = matches.begin() + static_cast<std::ptrdiff_t>(first);
    const bool compared = matches.size() - first <= kComparedInPlace;
    // Views of the kept texts: they lie before `kept`, where nothing moves.
    std::unordered_set<std::string_view> texts;
    if (!compared) texts.reserve(matches.size() - first);
    std::size_t kept = first;
    for (std::size_t i = first; i < matches.size(); ++i) {
        const std::optional<std::string>& path = matches[i].resolved_path;
        const bool has_text = path && !path->empty();
        if (has_text) {
            const bool seen =
                compared ? std::any_of(begin, matches.begin() + static_cast<std::ptrdiff_t>(kept),
                                       [&](const KovraResolveMatch& other) { return other.resolved_path == path; })
                         : texts.count(*path) != 0;
            if (seen) continue;
        }
        if (kept != i) matches[kept] = std::move(matches[i]);
        if (has_text && !compared) texts.insert(*matches[kept].resolved_path);
        ++kept;
    }
    matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end());
}

void dedupeMatches(std::vector<KovraResolveMatch>& matches, std::size_t first) {
    if (matches.size() >= first + 2) dedupeSeveralMatches(matches, first);
}

// Debug lines with path texts masked (maskPassword) as the line is made, out
// of line: the masked copies take no room in the frame of a level's
// candidate, which a write takes once per level below.
[[gnu::noinline]] void maskedLine(spdlog::logger& logger, spdlog::format_string_t<const std::string&, std::string>
                                  format, const std::string& name, const std::string& text) {
    debugLine(logger, format, name, maskPassword(text));
}
[[gnu::noinline]] void writePathLine(spdlog::logger& logger, const std::string& name, const std::string& from,
                                     const std::string& to) {
    debugLine(logger, "Write path for '{}': '{}' -> '{}'", name, maskPassword(from), maskPassword(to));
}
[[gnu::noinline]] void branchEndpointLine(spdlog::logger& logger, const std::string& key,
                                          const std::string& requested, const std::string& path) {
    debugLine(logger, "Branch '{}' matches endpoint '{}' at path '{}'", key, requested, maskPassword(path));
}
[[gnu::noinline]] void branchResultLine(spdlog::logger& logger, const std::string& key, int status,
                                        const std::string& path) {
    debugLine(logger, "Branch '{}' result: status={}, path='{}'", key, status, maskPassword(path));
}
[[gnu::noinline]] void defaultsResultLine(spdlog::logger& logger, int status, const std::string& path) {
    debugLine(logger, "Default children result: status={}, path='{}'", status, maskPassword(path));
}

// The text with each NUL byte shown as \0, for a log line.
std::string withVisibleNul(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

// A branch cut off at the write's depth limit. Out of line, as the lines of
// the log a level may write: a level's frame is taken once per level below.
[[gnu::noinline]] void reportDepthLimit(const std::string& current_path) {
    if (auto& logger = walkLogger(); logger.should_log(spdlog::level::debug))
        debugLine(logger, "Write depth limit reached at '{}'", maskPassword(current_path));
}

// A component made with a number that is not finite ("shot_vnan.exr") reads
// back as no number: it is refused as an empty one is, and so is every other
// candidate text of its format.
[[gnu::noinline]] void refuseNonFinite(const KovraSegment& segment, const FormatResult& formatted) {
    spdlog::logger& logger = walkLogger();
    if (!logger.should_log(spdlog::level::debug)) return;
    debugLine(logger, "Write refused for '{}': component '{}' holds a number that is not finite", segment.name,
              maskPassword(formatted.output));
}

// What one level of a write builds and drops again: the text of the
// segment being written and the path of its candidate.
struct LevelTexts {
    FormatResult formatted;
    std::string path;
    // The longest leaf path reached while endpoints are asked for.
    std::string partial;
};

// The texts a write builds and drops again as it goes, kept per thread from
// write to write so that their storage serves the next one.
struct WriteTexts {
    // By depth below the first level, each in place as the list grows.
    std::vector<std::unique_ptr<LevelTexts>> levels;
    // A segment formatted for one of its option branches.
    FormatResult attempt;
    // The dotted names of the segments on the way to the candidate being
    // written: each candidate appends its segment's name and cuts it off again.
    std::string route;
    // The one-component list of a segmenter's join.
    std::vector<std::string> single_component;
    // The context's entries, for its look-ups.
    ContextIndex index;
    // The endpoints a write may end on.
    EndpointMask requested;
    // The value of "option" while option branches are tried.
    std::any option;
    // How many of the levels the write in progress took.
    std::size_t used = 0;

    // Only a few candidate texts wait for the next write: a folder's
    // entries may be thousands.
    void release() {
        constexpr std::size_t kKeptCandidates = 64;
        for (std::size_t n = 0; n < used; ++n)
            if (levels[n]->formatted.matches.capacity() > kKeptCandidates) levels[n]->formatted.matches = {};
        used = 0;
        if (attempt.matches.capacity() > kKeptCandidates) attempt.matches = {};
    }
};

class PathWriter {
public:
    // `endpoint_path`: the dotted names of the segments written before the first level.
    // With `skipping` (endpoints given, and the snapshot whose endpoint masks
    // the segments carry), levels below the first pass over the segments that
    // cannot end on a requested endpoint.
    // `segmenter`: the schema's, when the caller found it.
    PathWriter(GenericResolver::Impl& impl, const AnyMap& context, const SchemaFields& schema,
               const std::string& endpoint_path, const CompiledSchema* skipping_masks,
               const std::vector<std::string>* skipping, const WriteSettings& settings, ISegmenter* segmenter)
        : impl_(impl), context_(context), schema_(schema), uid_(schema.uid()), settings_(settings),
          format_(impl, schema, &shared_), logging_(format_.logging), takes_debug_(format_.takes_debug),
          quiet_(!format_.logging && !format_.takes_debug && !format_.traced),
          texts_(pooled_texts_.get()), route_(texts_.route), requested_(texts_.requested), option_(texts_.option),
          skipping_(skipping != nullptr && skipping_masks != nullptr) {
        if (segmenter) found(segmenter);
        // The write reads the formatted texts alone.
        shared_.messages = false;
        if (skipping_)
            requestedEndpointsInto(*skipping_masks->tree, *skipping, requested_);
        else
            requested_.clear();
        route_.assign(endpoint_path);
        texts_.index.reset(context_);
    }
    ~PathWriter() { texts_.release(); }
    PathWriter(const PathWriter&) = delete;
    PathWriter& operator=(const PathWriter&) = delete;

    // The first level, and through it the whole write: its answer holds its
    // path, status and endpoint fields, and the matches of every level.
    // Written into `answer`, which holds none yet.
    void write(KovraPathResolve& answer, const CompiledLevel& segments, const std::string& current_path,
               const Endpoints& endpoints, int depth, bool used_deprecated);

private:
    // What a level gives its caller besides the matches it appends to the
    // write's list: a level that succeeds appends at least one, or none when
    // it `ended` at once (no segments) and its path stands for its match; one
    // that fails appends none.
    struct Outcome {
        ResolverStatus status = ResolverStatus::PARTIAL;
        bool used_deprecated = false;
        // Written no segment: the answer is the level's path, with the schema's uid.
        bool ended = false;
        // A leaf reached while endpoints are asked for, further than the
        // level's path: the partial answer, kept in the level's texts.
        const std::string* partial = nullptr;
    };

    struct Level {
        const Endpoints& endpoints;
        const std::string& current_path;
        int depth;
        bool used_deprecated;
        Outcome& outcome;
        LevelTexts& texts;
    };

    // One level; the endpoint path of the segments written so far is route_.
    // A level below the first (`nested`) may pass over the segments that
    // cannot end on a requested endpoint.
    Outcome writeLevel(const CompiledLevel& segments, const std::string& current_path, const Endpoints& endpoints,
                       int depth, bool used_deprecated, bool nested);

    // The deprecated segments of a level that gave no match, which stood
    // aside (see writeLevel). Out of line, as few levels hold one.
    [[gnu::noinline]] Outcome writeDeferred(const CompiledLevel& segments, const Level& level, bool skipping,
                                            bool nested);

    // Deprecated segments stand aside, tried after the others.
    bool standsAside(const CompiledSegment& compiled) const {
        return !settings_.include_deprecated && hasFlag(schema_.def(compiled).flags, SegmentFlags::DEPRECATED);
    }

    // The segment formatted into `formatted`, trying its option branches and
    // its partitions when its rules do not render; false when none renders.
    // `non_finite`: whether the text was made with a number that is not finite.
    bool formatSegment(FormatResult& formatted, const CompiledSegment& segment, const Level& level,
                       const std::string*& chosen_key, bool& non_finite);

    // `segmenter`: the writer's own, schemaSegmenter().
    void writeCandidate(const CompiledSegment& segment, const std::string& component,
                        const std::string* chosen_key, const ISegmenter* segmenter, const Level& level);

    // A match appended to the write's list, for `path` ending at the route.
    void addMatch(const std::string& path, bool ud, const std::string* endpoint) {
        KovraResolveMatch& made = matches_.emplace_back();
        made.status = ResolverStatus::SUCCESS;
        made.resolved_path = path;
        made.schema_uid = uid_;
        if (endpoint) made.schema_endpoint = *endpoint;
        made.schema_endpoint_path = route_;
        made.used_deprecated_traversal = ud;
    }

    // A level below a candidate that succeeded, its matches from `first` on:
    // one that ended at once writes its own path, `path`, as a match without
    // endpoint fields.
    void keepWritten(const Outcome& child, std::size_t first, const std::string& path, bool ud) {
        if (matches_.size() != first) return;
        KovraResolveMatch& made = matches_.emplace_back();
        made.status = child.status;
        made.resolved_path = path;
        made.schema_uid = uid_;
        made.used_deprecated_traversal = child.used_deprecated || ud;
    }

    // The path of a level's answer, for the log: its first match's, else its
    // partial path, else its own, `path`.
    const std::string& answerPath(const Outcome& child, std::size_t first, const std::string& path) const {
        if (succeeded(child.status)) return matches_.size() > first ? *matches_[first].resolved_path : path;
        return child.partial ? *child.partial : path;
    }

    // The texts of the level at `depth`.
    LevelTexts& textsAt(int depth) {
        auto& levels = texts_.levels;
        const auto index = static_cast<std::size_t>(depth - top_depth_);
        if (levels.size() <= index) addLevels(index + 1);
        texts_.used = std::max(texts_.used, index + 1);
        return *levels[index];
    }
    [[gnu::noinline]] void addLevels(std::size_t count) {
        while (texts_.levels.size() < count) texts_.levels.push_back(std::make_unique<LevelTexts>());
    }

    // The write's context, looked up through its index.
    ContextView context() { return ContextView(context_, &texts_.index); }

    // The component of a segment whose one rule is one reference alone
    // (SegmentCore::lone_reference), when the context holds a text there and
    // the rule's lines are not logged: that text itself, as the rule renders
    // it. A text is no placeholder and no number, so neither pass differs.
    const std::string* loneText(const CompiledSegment& compiled) {
        const SegmentCore& core = SchemaFields::core(compiled);
        if (!core.lone_reference || !quiet_) return nullptr;
        return std::any_cast<std::string>(context().find(core.format.front().text.pieces.front().key));
    }

    bool holdsPlaceholder() {
        if (!shared_.holds_placeholder) shared_.holds_placeholder = resolvers::holdsPlaceholder(context_);
        return *shared_.holds_placeholder;
    }

    // The schema's segmenter, asked of the registry for each segment written
    // until it is found (a missing one is reported each time); without one
    // the pieces are joined with "/".
    const ISegmenter* schemaSegmenter() { return segmenter_ ? segmenter_ : askSegmenter(); }
    [[gnu::noinline]] const ISegmenter* askSegmenter() {
        owned_segmenter_ = impl_.registry->getSegmenter(schema_.info->segmenter_uid);
        if (owned_segmenter_) found(owned_segmenter_.get());
        return segmenter_;
    }
    void found(ISegmenter* segmenter) {
        segmenter_ = segmenter;
        uri_ = uriSegmenter(segmenter);
        // The built-in one itself, not a class derived from it.
        filesystem_ = typeid(*segmenter) == typeid(segmenters::FilesystemSegmenter);
    }

    GenericResolver::Impl& impl_;
    const AnyMap& context_;
    const SchemaFields schema_;
    const std::string& uid_;
    const WriteSettings settings_;
    std::optional<bool> option_holds_placeholder_;
    // The segmenter, once found: the caller's, or one the registry gave.
    ISegmenter* segmenter_ = nullptr;
    std::shared_ptr<ISegmenter> owned_segmenter_;
    // What the segmenter is, once found: the built-in URI one, or the
    // built-in filesystem one, which joins a folder without a list.
    const segmenters::URISegmenter* uri_ = nullptr;
    bool filesystem_ = false;
    SharedFormatState shared_;
    const FormatScope format_;
    // How much the log takes, read once for the write (FormatScope).
    const bool logging_;
    const bool takes_debug_;
    // No line of a rule is logged, and every rule runs its own plan.
    const bool quiet_;
    ThreadPooled<WriteTexts, 4> pooled_texts_;
    WriteTexts& texts_;
    std::string& route_;
    EndpointMask& requested_;  // the endpoints a write may end on
    // The value of "option" while option branches are tried: the context
    // reads through it, uncopied.
    std::any& option_;
    int top_depth_ = 0;
    // Every match of the write, level after level: a level appends its own
    // after its children's, and adjusts those of the levels below it in place.
    std::vector<KovraResolveMatch> matches_;
    const bool skipping_;
};

// The children of a segment without default children. Never destroyed, for
// threads still in calls while the program exits.
const CompiledLevel& kNoChildren = *new CompiledLevel;

bool PathWriter::formatSegment(FormatResult& formatted, const CompiledSegment& compiled, const Level& level,
                               const std::string*& chosen_key, bool& non_finite) {
    const KovraSegment& segment = schema_.def(compiled);
    formatSegmentInto(formatted, format_, compiled, context(), level.current_path, &non_finite);
    if (formatted.success) return true;

    // The option keys: the branches' keys, then the keys of endpoints of
    // options without a branch. `visit` stops the walk by giving true.
    auto optionKeys = [&](auto&& visit) {
        for (const auto& entry : compiled.branches)
            if (!entry.key.empty() && visit(entry.key)) return;
        for (const auto& entry : segment.branch_endpoints)
            if (!entry.first.empty() && !compiled.branch(entry.first) && visit(entry.first)) return;
    };
    // The segment formatted as if the context named the branch in "option".
    auto tryBranchOption = [&](const std::string& key) {
        if (auto* text = std::any_cast<std::string>(&option_))
            *text = key;
        else
            option_ = key;
        const ContextView with_option(context_, &texts_.index, option_);
        // The option is a text: the context read with it holds a placeholder
        // only where the context itself holds one.
        if (!option_holds_placeholder_)
            option_holds_placeholder_ = holdsPlaceholder() && with_option.holdsPlaceholder();
        SharedFormatState option_state;
        option_state.holds_placeholder = option_holds_placeholder_;
        option_state.messages = false;
        FormatScope option_scope = format_;
        option_scope.shared = &option_state;
        bool took_non_finite = false;
        FormatResult& attempt = texts_.attempt;
        formatSegmentInto(attempt, option_scope, compiled, with_option, level.current_path, &took_non_finite);
        if (!attempt.success) return false;
        std::swap(formatted, attempt);
        chosen_key = &key;
        non_finite = took_non_finite;
        return true;
    };
    bool found = false;
    if (level.endpoints) {
        optionKeys([&](const std::string& key) {
            const auto entry = segment.branch_endpoints.find(key);
            if (entry == segment.branch_endpoints.end() || !requestedName(level.endpoints, entry->second))
                return false;
            return found = tryBranchOption(key);
        });
    }
    if (!found) optionKeys(tryBranchOption);

    if (!formatted.success && hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS) &&
        !compiled.partitions.empty()) {
        if (auto query = partitionQueryString(impl_, compiled, context_, level.current_path, schema_,
                                              settings_.include_deprecated, non_finite)) {
            formatted = FormatResult();
            formatted.success = true;
            formatted.message = "Success";
            formatted.output = std::move(*query);
        }
    }
    return formatted.success;
}

void PathWriter::writeCandidate(const CompiledSegment& compiled, const std::string& component,
                                const std::string* chosen_key, const ISegmenter* segmenter, const Level& level) {
    const KovraSegment& segment = schema_.def(compiled);
    spdlog::logger* logger = &walkLogger();
    // Paths are masked for the log only when the line is written.
    const bool logging = logging_;
    // The writer's own segmenter, whose kind it knows.
    const segmenters::URISegmenter* uri = segmenter ? uri_ : nullptr;
    // A URI's query may hold '/' and '\' (a redirect target, a file path).
    const bool query = isUriQuery(uri, compiled, level.current_path, component);
    if (!query && leavesItsPlace(component)) {
        if (logging)
            maskedLine(*logger, "Write refused for '{}': component '{}' would leave its place in the path",
                       segment.name, component);
        return;
    }
    // The system's calls would see the path end at the NUL byte.
    if (std::memchr(component.data(), '\0', component.size())) {
        if (logging)
            maskedLine(*logger, "Write refused for '{}': component '{}' holds a NUL byte", segment.name,
                       withVisibleNul(component));
        return;
    }
    // The level's own buffer: the levels below write into theirs.
    std::string& new_path = level.texts.path;
    if (filesystem_ && segmenter) {
        static_cast<const segmenters::FilesystemSegmenter*>(segmenter)->joinSegmentInto(level.current_path,
                                                                                          component, new_path);
    } else if (segmenter) {
        joinComponentInto(*segmenter, uri, query, level.current_path, component, texts_.single_component,
                          new_path);
    } else {
        new_path.assign(level.current_path);
        new_path += '/';
        new_path += component;
    }
    // The route grows by the segment's name for the levels below and is cut
    // back when this candidate is done.
    struct RouteCut {
        std::string& route;
        const std::size_t size;
        ~RouteCut() { route.resize(size); }
    } cut{route_, route_.size()};
    if (!route_.empty()) route_ += '.';
    route_ += segment.name;
    const std::string& new_endpoint_path = route_;
    const bool ud = level.used_deprecated || hasFlag(segment.flags, SegmentFlags::DEPRECATED);
    if (logging)
        writePathLine(*logger, segment.name, level.current_path, new_path);

    const CompiledLevel* defaults_level = compiled.defaults();
    // Most segments have no branch but their default children, and no option.
    const bool keyed = compiled.branches.size() > (defaults_level ? 1u : 0u) || !segment.branch_endpoints.empty();
    const std::string* branch_key = chosen_key;
    if (!branch_key && keyed && (compiled.branch(component) || segment.branch_endpoints.count(component)))
        branch_key = &component;

    const CompiledLevel& defaults = defaults_level ? *defaults_level : kNoChildren;

    // The segment itself is a requested endpoint: its own path, after every
    // path written below it, all of them on its endpoint.
    if (level.endpoints && !segment.endpoint.empty() && requestedName(level.endpoints, segment.endpoint)) {
        if (!defaults.empty()) {
            const std::size_t first = matches_.size();
            const Outcome below = writeLevel(defaults, new_path, std::nullopt, level.depth + 1, ud, true);
            if (succeeded(below.status)) {
                keepWritten(below, first, new_path, ud);
                for (std::size_t n = first; n < matches_.size(); ++n) {
                    KovraResolveMatch& written = matches_[n];
                    written.schema_uid = uid_;
                    written.schema_endpoint = segment.endpoint;
                    written.schema_endpoint_path = new_endpoint_path;
                    written.used_deprecated_traversal = written.used_deprecated_traversal || ud;
                }
            }
        }
        addMatch(new_path, ud, &segment.endpoint);
        return;
    }

    if (takes_debug_)
        debugLine(*logger, "Segment '{}' has {} branches, {} default children", segment.name,
                  compiled.branches.size(), defaults.size());

    // An option that names an endpoint but has no children ends here.
    if (branch_key && level.endpoints && !compiled.branch(*branch_key)) {
        const auto entry = segment.branch_endpoints.find(*branch_key);
        if (entry != segment.branch_endpoints.end()) {
            if (requestedName(level.endpoints, entry->second)) addMatch(new_path, ud, &entry->second);
            return;
        }
    }

    bool found = false;
    for (const auto& [key, children] : compiled.branches) {
        if (key.empty() || (branch_key && key != *branch_key)) continue;
        if (level.endpoints) {
            const auto entry = segment.branch_endpoints.find(key);
            if (entry != segment.branch_endpoints.end()) {
                if (const std::string* requested = requestedName(level.endpoints, entry->second)) {
                    if (logging)
                        branchEndpointLine(*logger, key, *requested, new_path);
                    addMatch(new_path, ud, requested);
                    return;
                }
                if (found) break;
            }
        }
        if (takes_debug_) debugLine(*logger, "Trying switch branch '{}' with {} segs", key, children.size());
        const std::size_t first = matches_.size();
        const Outcome child = writeLevel(children, new_path, level.endpoints, level.depth + 1, ud, true);
        if (logging)
            branchResultLine(*logger, key, statusNumber(child.status), answerPath(child, first, new_path));
        if (succeeded(child.status)) {
            keepWritten(child, first, new_path, ud);
            found = true;
        }
    }
    if (found) return;

    if (!defaults.empty()) {
        if (takes_debug_)
            debugLine(*logger, "Recursing into {} default children of '{}'", defaults.size(), segment.name);
        const std::size_t first = matches_.size();
        const Outcome child = writeLevel(defaults, new_path, level.endpoints, level.depth + 1, ud, true);
        if (logging)
            defaultsResultLine(*logger, statusNumber(child.status), answerPath(child, first, new_path));
        if (succeeded(child.status)) keepWritten(child, first, new_path, ud);
        return;
    }

    // A leaf: a path of its own, or, while endpoints are asked for, the
    // longest path reached so far.
    if (compiled.branches.size() > 1) return;
    Outcome& best = level.outcome;
    if (!level.endpoints) {
        addMatch(new_path, ud, nullptr);
    } else if (new_path.size() > (best.partial ? best.partial->size() : level.current_path.size())) {
        level.texts.partial = new_path;
        best.partial = &level.texts.partial;
    }
}

PathWriter::Outcome PathWriter::writeLevel(const CompiledLevel& segments, const std::string& current_path,
                                           const Endpoints& endpoints, int depth, bool used_deprecated,
                                           bool nested) {
    Outcome outcome;
    if (segments.empty()) {
        outcome.status = endpoints ? ResolverStatus::PARTIAL : ResolverStatus::SUCCESS;
        outcome.ended = true;
        return outcome;
    }
    if (depth > kMaxDepth) {
        // The tree goes on below: what was written so far is no whole path.
        reportDepthLimit(current_path);
        outcome.ended = true;
        return outcome;
    }

    LevelTexts& texts = textsAt(depth);
    const Level level{endpoints, current_path, depth, used_deprecated, outcome, texts};
    const bool deprecated_only =
        settings_.deprecated_pass &&
        std::any_of(segments.segments.begin(), segments.segments.end(), [this](const CompiledSegment* s) {
            return s && hasFlag(schema_.def(*s).flags, SegmentFlags::DEPRECATED);
        });

    // Only the first level's leaves make the partial answer, and a segment
    // that cannot end on a requested endpoint yields no match: below the
    // first level such segments are not written at all.
    const bool skipping = skipping_ && nested && endpoints;
    bool deferred = false;

    FormatResult& formatted = texts.formatted;
    for (const CompiledSegment* compiled : segments.segments) {
        if (!compiled) continue;
        const KovraSegment& segment = schema_.def(*compiled);
        if (skipping && !mayEndOn(*compiled, requested_)) continue;
        const bool deprecated = hasFlag(segment.flags, SegmentFlags::DEPRECATED);
        if (standsAside(*compiled)) {
            deferred = true;
            continue;
        }
        if (deprecated_only && !deprecated) continue;
        if (hasFlag(segment.flags, SegmentFlags::READONLY) && !holdsPlaceholder()) continue;

        const std::string* chosen_key = nullptr;
        bool non_finite = false;
        const std::string* lone = loneText(*compiled);
        if (!lone && !formatSegment(formatted, *compiled, level, chosen_key, non_finite)) continue;

        const ISegmenter* segmenter = schemaSegmenter();
        if (non_finite) {
            refuseNonFinite(segment, formatted);
            continue;
        }
        const std::size_t first = matches_.size();
        if (lone) {
            writeCandidate(*compiled, *lone, nullptr, segmenter, level);
        } else if (formatted.matches.empty()) {
            writeCandidate(*compiled, formatted.output, chosen_key, segmenter, level);
        } else {
            for (const auto& candidate : formatted.matches)
                writeCandidate(*compiled, candidate, chosen_key, segmenter, level);
        }
        dedupeMatches(matches_, first);
        if (matches_.size() == first) continue;

        // Made apart from `outcome`, which the level's candidates write
        // through memory: a copy read back at once from fields stored
        // one by one would wait for the stores.
        Outcome written;
        written.status = matches_.size() - first > 1 ? ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS
                                                     : ResolverStatus::SUCCESS;
        written.used_deprecated = matches_[first].used_deprecated_traversal;
        written.partial = outcome.partial;
        return written;
    }

    if (deferred) return writeDeferred(segments, level, skipping, nested);
    return outcome;
}

PathWriter::Outcome PathWriter::writeDeferred(const CompiledLevel& segments, const Level& level, bool skipping,
                                              bool nested) {
    // Deprecated segments stand aside for their children, which are written
    // in their place without a component of their own.
    for (const CompiledSegment* segment : segments.segments) {
        if (!segment || (skipping && !mayEndOn(*segment, requested_)) || !standsAside(*segment)) continue;
        formatSegmentInto(level.texts.formatted, format_, *segment, context(), level.current_path);
        if (!level.texts.formatted.success) continue;
        for (const auto& entry : segment->branches) {
            Outcome child =
                writeLevel(entry.level, level.current_path, level.endpoints, level.depth + 1, true, nested);
            if (succeeded(child.status)) {
                child.used_deprecated = true;
                return child;
            }
        }
    }
    return level.outcome;
}

void PathWriter::write(KovraPathResolve& answer, const CompiledLevel& segments, const std::string& current_path,
                       const Endpoints& endpoints, int depth, bool used_deprecated) {
    top_depth_ = depth;
    Outcome outcome = writeLevel(segments, current_path, endpoints, depth, used_deprecated, false);
    answer.status = outcome.status;
    if (!succeeded(outcome.status)) {
        // The partial answer: the current path unless a leaf reached further.
        answer.resolved_path = outcome.partial ? *outcome.partial : current_path;
        if (outcome.partial || outcome.ended) answer.schema_uid = uid_;
        return;
    }
    answer.used_deprecated_traversal = outcome.used_deprecated;
    answer.schema_uid = uid_;
    if (matches_.empty()) {
        answer.resolved_path = current_path;
        return;
    }
    const KovraResolveMatch& first = matches_.front();
    answer.resolved_path = first.resolved_path;
    answer.schema_endpoint = first.schema_endpoint;
    answer.schema_endpoint_path = first.schema_endpoint_path;
    answer.matches = std::move(matches_);
}

}  // namespace

bool endpointMatches(const std::string& requested, const std::string& name) {
    // Texts of one length match only as the same text; a dotted request
    // is longer than the name it ends in.
    if (requested.size() == name.size()) return requested == name;
    const std::size_t start = requested.size() - name.size();
    if (requested.size() <= name.size() + 1 || requested[start - 1] != '.') return false;
    if (std::memchr(name.data(), '.', name.size())) return false;
    return std::memcmp(requested.data() + start, name.data(), name.size()) == 0;
}

void writePathLevelInto(KovraPathResolve& answer, GenericResolver::Impl& impl, const CompiledSchema* compiled,
                        const CompiledLevel& segments, const std::string& current_path, const AnyMap& context,
                        const SchemaFields& schema, const Endpoints& endpoints, int depth,
                        const std::string& endpoint_path, bool used_deprecated, const WriteSettings& settings,
                        ISegmenter* segmenter) {
    // A debug log shows every segment tried, so it keeps the full write.
    const bool skipping = endpoints && !walkLogger().should_log(spdlog::level::debug);
    PathWriter writer(impl, context, schema, endpoint_path, compiled, skipping ? &*endpoints : nullptr, settings,
                      segmenter);
    writer.write(answer, segments, current_path, endpoints, depth, used_deprecated);
}

KovraPathResolve writePathLevel(GenericResolver::Impl& impl, const CompiledSchema* compiled,
                                const CompiledLevel& segments, const std::string& current_path,
                                const AnyMap& context, const SchemaFields& schema, const Endpoints& endpoints,
                                int depth, const std::string& endpoint_path, bool used_deprecated,
                                const WriteSettings& settings, ISegmenter* segmenter) {
    KovraPathResolve answer;
    writePathLevelInto(answer, impl, compiled, segments, current_path, context, schema, endpoints, depth,
                       endpoint_path, used_deprecated, settings, segmenter);
    return answer;
}

KovraResolveMatch matchOf(KovraPathResolve result) {
    KovraResolveMatch match;
    match.status = result.status;
    match.resolved_path = std::move(result.resolved_path);
    match.context = std::move(result.context);
    match.schema_uid = std::move(result.schema_uid);
    match.schema_endpoint = std::move(result.schema_endpoint);
    match.schema_endpoint_path = std::move(result.schema_endpoint_path);
    match.used_deprecated_traversal = result.used_deprecated_traversal;
    return match;
}

void attachContext(KovraPathResolve& result, const AnyMap& context) {
    result.context = context;
    for (auto& match : result.matches) match.context = context;
}

KovraPathResolve GenericResolver::Impl::writePathRecursive(
    const std::vector<std::shared_ptr<KovraSegment>>& segments, const std::string& current_path,
    const AnyMap& context, const std::shared_ptr<KovraSchema>& schema, const Endpoints& endpoints, int depth,
    const std::string& endpoint_path, bool used_deprecated) {
    // The segments as they stand now, compiled for this step alone.
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledLevel& level = loose.level(segments, true);
    KovraPathResolve result =
        writePathLevel(*this, nullptr, level, current_path, context, SchemaFields::of(schema), endpoints,
                       depth, endpoint_path, used_deprecated, WriteSettings::of(*this));
    attachContext(result, context);
    return result;
}

}  // namespace kovra::resolvers
