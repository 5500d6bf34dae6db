// Path writing: one level of a segment tree formatted from a context, joined
// to the path written so far, and followed down switch branches, option
// branches and default children to the requested endpoints.

#include "path_writing.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "compiled_schema.h"
#include "graph_cache.h"
#include "component_place.h"
#include "context_values.h"
#include "credential_masking.h"
#include "format_rules.h"
#include "partition_query.h"
#include "resolver_loggers.h"

namespace kovra::resolvers {
namespace {

// Depth 100 still writes; a branch that reaches 101 fails.
constexpr int kMaxDepth = 100;

using Endpoints = std::optional<std::vector<std::string>>;

int statusNumber(ResolverStatus status) { return static_cast<int>(status); }

bool succeeded(const KovraPathResolve& result) { return hasFlag(result.status, ResolverStatus::SUCCESS); }

// The first requested name that finds the endpoint, or null.
const std::string* requestedName(const Endpoints& endpoints, const std::string& endpoint) {
    if (!endpoints) return nullptr;
    for (const auto& requested : *endpoints)
        if (endpointMatches(requested, endpoint)) return &requested;
    return nullptr;
}

// The matches of a child result: its own list, else one match made of the
// result itself when it has a path.
std::vector<KovraResolveMatch> resultMatches(KovraPathResolve&& result) {
    if (!result.matches.empty()) return std::move(result.matches);
    std::vector<KovraResolveMatch> matches;
    if (result.resolved_path) matches.push_back(matchOf(std::move(result)));
    return matches;
}

// The path of a level's answer: its own, or, for a level below another whose
// fields are left for the top, its first match's (the same text).
const std::optional<std::string>& writtenPath(const KovraPathResolve& result) {
    if (result.resolved_path || result.matches.empty()) return result.resolved_path;
    return result.matches.front().resolved_path;
}

void appendMatches(std::vector<KovraResolveMatch>& matches, std::vector<KovraResolveMatch>&& more) {
    if (matches.empty()) {
        matches = std::move(more);
        return;
    }
    for (auto& match : more) matches.push_back(std::move(match));
}

// The first match of each path text; matches without a path all stay. The
// kept ones close up in place. A level mostly writes one or two matches:
// they are compared in place; a long list (one match per entry of a folder)
// is checked against a set of the texts kept.
std::vector<KovraResolveMatch> dedupeMatches(std::vector<KovraResolveMatch> matches) {
    constexpr std::size_t kComparedInPlace = 8;
    if (matches.size() < 2) return matches;
    const bool compared = matches.size() <= kComparedInPlace;
    // Views of the kept texts: they lie before `kept`, where nothing moves.
    std::unordered_set<std::string_view> texts;
    if (!compared) texts.reserve(matches.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const std::optional<std::string>& path = matches[i].resolved_path;
        const bool has_text = path && !path->empty();
        if (has_text) {
            const bool seen =
                compared ? std::any_of(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept),
                                       [&](const KovraResolveMatch& other) { return other.resolved_path == path; })
                         : texts.count(*path) != 0;
            if (seen) continue;
        }
        if (kept != i) matches[kept] = std::move(matches[i]);
        if (has_text && !compared) texts.insert(*matches[kept].resolved_path);
        ++kept;
    }
    matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end());
    return matches;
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

// A component made with a number that is not finite ("shot_vnan.exr") reads
// back as no number: it is refused as an empty one is, and so is every other
// candidate text of its format.
void refuseNonFinite(const KovraSegment& segment, const FormatResult& formatted) {
    spdlog::logger& logger = walkLogger();
    if (!logger.should_log(spdlog::level::debug)) return;
    logger.debug("Write refused for '{}': component '{}' holds a number that is not finite", segment.name,
                 maskPassword(formatted.output));
}

class PathWriter {
public:
    // `endpoint_path`: the dotted names of the segments written before the first level.
    // With `skipping` (endpoints given, and the snapshot whose endpoint masks
    // the segments carry), levels below the first pass over the segments that
    // cannot end on a requested endpoint.
    PathWriter(GenericResolver::Impl& impl, const AnyMap& context, const SchemaFields& schema,
               const std::string& endpoint_path, const CompiledSchema* skipping_masks,
               const std::vector<std::string>* skipping, const WriteSettings& settings)
        : impl_(impl), context_(context), schema_(schema), uid_(schema.uid()), settings_(settings),
          route_(endpoint_path), skipping_(skipping != nullptr && skipping_masks != nullptr),
          requested_(skipping_ ? requestedEndpoints(*skipping_masks->tree, *skipping) : EndpointMask()) {}

    // One level; the endpoint path of the segments written so far is route_.
    // A level below another one (`nested`) answers with its status and
    // matches: its own path and endpoint fields, copies of its first match's,
    // are left for the top to fill.
    KovraPathResolve write(const CompiledLevel& segments, const std::string& current_path,
                           const Endpoints& endpoints, int depth, bool used_deprecated, bool nested = true) {
        KovraPathResolve answer;
        writeLevel(answer, segments, current_path, endpoints, depth, used_deprecated, nested);
        return answer;
    }

private:
    struct Level {
        const Endpoints& endpoints;
        const std::string& current_path;
        int depth;
        bool used_deprecated;
        KovraPathResolve& best;
    };

    // write's answer, made in `answer`, a new record: the level's partial
    // answer grows in it until a segment writes, and no record is moved per level.
    void writeLevel(KovraPathResolve& answer, const CompiledLevel& segments, const std::string& current_path,
                    const Endpoints& endpoints, int depth, bool used_deprecated, bool nested);

    KovraPathResolve ended(const std::string& path, ResolverStatus status) const {
        KovraPathResolve result;
        result.status = status;
        result.resolved_path = path;
        result.schema_uid = uid_;
        return result;
    }

    KovraResolveMatch match(std::string path, const std::string& endpoint_path, bool ud,
                            const std::string* endpoint = nullptr) const {
        KovraResolveMatch made;
        made.status = ResolverStatus::SUCCESS;
        made.resolved_path = std::move(path);
        made.schema_uid = uid_;
        if (endpoint) made.schema_endpoint = *endpoint;
        made.schema_endpoint_path = endpoint_path;
        made.used_deprecated_traversal = ud;
        return made;
    }

    // `non_finite`: whether the text was made with a number that is not finite.
    FormatResult formatSegment(const CompiledSegment& segment, const Level& level,
                               std::optional<std::string>& chosen_key, bool& non_finite);

    // The segment formatted from the context of the write, which is the same
    // for every segment: what formatting learns of it once is kept.
    FormatResult formatWithContext(const CompiledSegment& segment, const std::string& current_path,
                                   bool* non_finite = nullptr) {
        return formatSegmentRules(impl_, segment, context_, current_path, schema_, &shared_, non_finite);
    }

    bool holdsPlaceholder() {
        if (!shared_.holds_placeholder) shared_.holds_placeholder = resolvers::holdsPlaceholder(context_);
        return *shared_.holds_placeholder;
    }

    // The schema's segmenter, asked of the registry for each segment written
    // until it is found (a missing one is reported each time); without one
    // the pieces are joined with "/".
    const ISegmenter* schemaSegmenter() {
        if (!segmenter_) segmenter_ = impl_.registry->getSegmenter(schema_.info->segmenter_uid);
        return segmenter_.get();
    }

    void writeCandidate(const CompiledSegment& segment, const std::string& component,
                        const std::optional<std::string>& chosen_key, const ISegmenter* segmenter,
                        const Level& level, std::vector<KovraResolveMatch>& matches);

    GenericResolver::Impl& impl_;
    const AnyMap& context_;
    const SchemaFields schema_;
    const std::string& uid_;
    const WriteSettings settings_;
    // The context with "option" set, for trying option branches; made on
    // first need and reused for every key.
    std::optional<AnyMap> option_context_;
    std::shared_ptr<ISegmenter> segmenter_;
    SharedFormatState shared_;
    // The dotted names of the segments on the way to the candidate being
    // written: each candidate appends its segment's name and cuts it off again.
    std::string route_;
    std::vector<std::string> single_component_;
    const bool skipping_;
    const EndpointMask requested_;  // the endpoints a write may end on
};

FormatResult PathWriter::formatSegment(const CompiledSegment& compiled, const Level& level,
                                       std::optional<std::string>& chosen_key, bool& non_finite) {
    const KovraSegment& segment = schema_.def(compiled);
    FormatResult formatted = formatWithContext(compiled, level.current_path, &non_finite);
    if (formatted.success) return formatted;

    std::vector<std::string> option_keys;
    for (const auto& entry : compiled.branches)
        if (!entry.key.empty()) option_keys.push_back(entry.key);
    for (const auto& entry : segment.branch_endpoints)
        if (!entry.first.empty() && !compiled.branch(entry.first)) option_keys.push_back(entry.first);

    if (!option_keys.empty()) {
        // The segment formatted as if the context named the branch in "option".
        auto tryBranchOption = [&](const std::string& key) {
            if (key.empty()) return false;
            if (!option_context_) option_context_ = context_;
            (*option_context_)["option"] = key;
            bool took_non_finite = false;
            FormatResult attempt = formatSegmentRules(impl_, compiled, *option_context_, level.current_path,
                                                      schema_, nullptr, &took_non_finite);
            if (!attempt.success) return false;
            formatted = std::move(attempt);
            chosen_key = key;
            non_finite = took_non_finite;
            return true;
        };
        bool found = false;
        if (level.endpoints) {
            for (const auto& key : option_keys) {
                const auto entry = segment.branch_endpoints.find(key);
                if (entry == segment.branch_endpoints.end() || !requestedName(level.endpoints, entry->second))
                    continue;
                if ((found = tryBranchOption(key))) break;
            }
        }
        if (!found)
            for (const auto& key : option_keys)
                if (tryBranchOption(key)) break;
    }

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
    return formatted;
}

void PathWriter::writeCandidate(const CompiledSegment& compiled, const std::string& component,
                                const std::optional<std::string>& chosen_key, const ISegmenter* segmenter,
                                const Level& level, std::vector<KovraResolveMatch>& matches) {
    const KovraSegment& segment = schema_.def(compiled);
    spdlog::logger* logger = &walkLogger();
    // Paths are masked for the log only when the line is written.
    const bool logging = logger->should_log(spdlog::level::debug);
    const segmenters::URISegmenter* uri = uriSegmenter(segmenter);
    // A URI's query may hold '/' and '\' (a redirect target, a file path).
    const bool query = isUriQuery(uri, compiled, level.current_path, component);
    if (!query && leavesItsPlace(component)) {
        if (logging)
            logger->debug("Write refused for '{}': component '{}' would leave its place in the path",
                          segment.name, maskPassword(component));
        return;
    }
    // The system's calls would see the path end at the NUL byte.
    if (component.find('\0') != std::string::npos) {
        if (logging)
            logger->debug("Write refused for '{}': component '{}' holds a NUL byte", segment.name,
                          maskPassword(withVisibleNul(component)));
        return;
    }
    std::string new_path;
    if (segmenter) {
        // One list for every candidate of the write: its text keeps its capacity.
        new_path = joinComponent(*segmenter, uri, query, level.current_path, component, single_component_);
    } else {
        new_path = level.current_path + "/" + component;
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
        logger->debug("Write path for '{}': '{}' -> '{}'", segment.name, maskPassword(level.current_path),
                      maskPassword(new_path));

    std::optional<std::string> branch_key = chosen_key;
    if (!branch_key && (compiled.branch(component) || segment.branch_endpoints.count(component)))
        branch_key = component;

    static const CompiledLevel kNoChildren;
    const CompiledLevel* defaults_level = compiled.defaults();
    const CompiledLevel& defaults = defaults_level ? *defaults_level : kNoChildren;

    // The segment itself is a requested endpoint: its own path, after every
    // path written below it.
    if (level.endpoints && !segment.endpoint.empty() && requestedName(level.endpoints, segment.endpoint)) {
        if (!defaults.empty()) {
            KovraPathResolve below = write(defaults, new_path, std::nullopt, level.depth + 1, ud);
            if (succeeded(below)) {
                for (auto& written : resultMatches(std::move(below))) {
                    written.schema_uid = uid_;
                    written.schema_endpoint = segment.endpoint;
                    written.schema_endpoint_path = new_endpoint_path;
                    written.used_deprecated_traversal = written.used_deprecated_traversal || ud;
                    matches.push_back(std::move(written));
                }
            }
        }
        matches.push_back(match(std::move(new_path), new_endpoint_path, ud, &segment.endpoint));
        return;
    }

    logger->debug("Segment '{}' has {} branches, {} default children", segment.name, compiled.branches.size(),
                  defaults.size());

    // An option that names an endpoint but has no children ends here.
    if (branch_key && level.endpoints && !compiled.branch(*branch_key)) {
        const auto entry = segment.branch_endpoints.find(*branch_key);
        if (entry != segment.branch_endpoints.end()) {
            if (requestedName(level.endpoints, entry->second))
                matches.push_back(match(std::move(new_path), new_endpoint_path, ud, &entry->second));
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
                        logger->debug("Branch '{}' matches endpoint '{}' at path '{}'", key, *requested,
                                      maskPassword(new_path));
                    matches.push_back(match(std::move(new_path), new_endpoint_path, ud, requested));
                    return;
                }
                if (found) break;
            }
        }
        logger->debug("Trying switch branch '{}' with {} segs", key, children.size());
        KovraPathResolve child = write(children, new_path, level.endpoints, level.depth + 1, ud);
        if (logging)
            logger->debug("Branch '{}' result: status={}, path='{}'", key, statusNumber(child.status),
                          maskPassword(writtenPath(child).value_or("")));
        if (succeeded(child)) {
            child.used_deprecated_traversal = child.used_deprecated_traversal || ud;
            appendMatches(matches, resultMatches(std::move(child)));
            found = true;
        }
    }
    if (found) return;

    if (!defaults.empty()) {
        logger->debug("Recursing into {} default children of '{}'", defaults.size(), segment.name);
        KovraPathResolve child = write(defaults, new_path, level.endpoints, level.depth + 1, ud);
        if (logging)
            logger->debug("Default children result: status={}, path='{}'", statusNumber(child.status),
                          maskPassword(writtenPath(child).value_or("")));
        if (succeeded(child)) {
            child.used_deprecated_traversal = child.used_deprecated_traversal || ud;
            appendMatches(matches, resultMatches(std::move(child)));
        }
        return;
    }

    // A leaf: a path of its own, or, while endpoints are asked for, the
    // longest path reached so far.
    if (compiled.branches.size() > 1) return;
    if (!level.endpoints) {
        matches.push_back(match(std::move(new_path), new_endpoint_path, ud));
    } else if (new_path.size() >
               (level.best.resolved_path ? level.best.resolved_path->size() : level.current_path.size())) {
        level.best.resolved_path = std::move(new_path);
        level.best.schema_uid = uid_;
    }
}

void PathWriter::writeLevel(KovraPathResolve& answer, const CompiledLevel& segments,
                            const std::string& current_path, const Endpoints& endpoints, int depth,
                            bool used_deprecated, bool nested) {
    if (segments.empty()) {
        answer = ended(current_path, endpoints ? ResolverStatus::PARTIAL : ResolverStatus::SUCCESS);
        return;
    }
    if (depth > kMaxDepth) {
        // The tree goes on below: what was written so far is no whole path.
        if (auto& logger = walkLogger(); logger.should_log(spdlog::level::debug))
            logger.debug("Write depth limit reached at '{}'", maskPassword(current_path));
        answer = ended(current_path, ResolverStatus::PARTIAL);
        return;
    }

    // The partial answer: the current path unless a leaf reaches further
    // (its path is set only when it is returned or improved).
    KovraPathResolve& best = answer;
    best.status = ResolverStatus::PARTIAL;
    const Level level{endpoints, current_path, depth, used_deprecated, best};

    std::vector<const CompiledSegment*> deferred;
    const bool deprecated_only =
        settings_.deprecated_pass &&
        std::any_of(segments.segments.begin(), segments.segments.end(), [this](const CompiledSegment* s) {
            return s && hasFlag(schema_.def(*s).flags, SegmentFlags::DEPRECATED);
        });

    // Only the first level's leaves make the partial answer, and a segment
    // that cannot end on a requested endpoint yields no match: below the
    // first level such segments are not written at all.
    const bool skipping = skipping_ && nested && endpoints;

    for (const CompiledSegment* compiled : segments.segments) {
        if (!compiled) continue;
        const KovraSegment& segment = schema_.def(*compiled);
        if (skipping && !mayEndOn(*compiled, requested_)) continue;
        const bool deprecated = hasFlag(segment.flags, SegmentFlags::DEPRECATED);
        if (deprecated && !settings_.include_deprecated) {
            deferred.push_back(compiled);
            continue;
        }
        if (deprecated_only && !deprecated) continue;
        if (hasFlag(segment.flags, SegmentFlags::READONLY) && !holdsPlaceholder()) continue;

        std::optional<std::string> chosen_key;
        bool non_finite = false;
        FormatResult formatted = formatSegment(*compiled, level, chosen_key, non_finite);
        if (!formatted.success) continue;

        const ISegmenter* segmenter = schemaSegmenter();
        if (non_finite) {
            refuseNonFinite(segment, formatted);
            continue;
        }
        std::vector<KovraResolveMatch> matches;
        // One match or more per candidate: a folder's entries are thousands.
        matches.reserve(formatted.matches.size());
        if (formatted.matches.empty()) {
            writeCandidate(*compiled, formatted.output, chosen_key, segmenter, level, matches);
        } else {
            for (const auto& candidate : formatted.matches)
                writeCandidate(*compiled, candidate, chosen_key, segmenter, level, matches);
        }
        matches = dedupeMatches(std::move(matches));
        if (matches.empty()) continue;

        // The answer holds only what a leaf left of the partial answer: its
        // path and schema, which a nested level's answer leaves unset.
        KovraPathResolve& result = answer;
        result.status = matches.size() > 1 ? ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS
                                           : ResolverStatus::SUCCESS;
        const KovraResolveMatch& first = matches.front();
        result.used_deprecated_traversal = first.used_deprecated_traversal;
        if (!nested) {
            result.resolved_path = first.resolved_path;
            result.schema_endpoint = first.schema_endpoint;
            result.schema_endpoint_path = first.schema_endpoint_path;
            result.schema_uid = uid_;
        } else {
            result.resolved_path.reset();
            result.schema_uid.reset();
        }
        result.matches = std::move(matches);
        return;
    }

    // Deprecated segments stand aside for their children, which are written
    // in their place without a component of their own.
    for (const CompiledSegment* segment : deferred) {
        if (!formatWithContext(*segment, current_path).success) continue;
        for (const auto& entry : segment->branches) {
            KovraPathResolve child = write(entry.level, current_path, endpoints, depth + 1, true, nested);
            if (succeeded(child)) {
                child.used_deprecated_traversal = true;
                answer = std::move(child);
                return;
            }
        }
    }
    if (!best.resolved_path) best.resolved_path = current_path;
}

}  // namespace

bool endpointMatches(const std::string& requested, const std::string& name) {
    if (requested == name) return true;
    if (name.find('.') != std::string::npos) return false;
    return requested.size() > name.size() + 1 && requested[requested.size() - name.size() - 1] == '.' &&
           requested.compare(requested.size() - name.size(), std::string::npos, name) == 0;
}

KovraPathResolve writePathLevel(GenericResolver::Impl& impl, const CompiledSchema* compiled,
                                const CompiledLevel& segments, const std::string& current_path,
                                const AnyMap& context, const SchemaFields& schema, const Endpoints& endpoints,
                                int depth, const std::string& endpoint_path, bool used_deprecated,
                                const WriteSettings& settings) {
    // A debug log shows every segment tried, so it keeps the full write.
    const bool skipping = endpoints && !walkLogger().should_log(spdlog::level::debug);
    PathWriter writer(impl, context, schema, endpoint_path, compiled, skipping ? &*endpoints : nullptr, settings);
    return writer.write(segments, current_path, endpoints, depth, used_deprecated, false);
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
        writePathLevel(*this, nullptr, level, current_path, context, SchemaFields::of(schema, loose), endpoints,
                       depth, endpoint_path, used_deprecated, WriteSettings::of(*this));
    attachContext(result, context);
    return result;
}

}  // namespace kovra::resolvers
