#include <kovra/resolvers/generic_resolver_impl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <memory>
#include <typeinfo>

#include <kovra/segmenters/filesystem_segmenter.h>


#include "../common/component_place.h"
#include "../common/credential_masking.h"
#include "../snapshot/graph_cache.h"
#include "../common/resolver_loggers.h"
#include "../common/resolver_steps.h"
#include "../common/thread_pooled.h"
#include "../snapshot/tree_refusal.h"
#include "undo_log.h"

namespace kovra::resolvers {
namespace {

bool isDeprecated(const SchemaFields& schema, const CompiledSegment& segment) {
    return hasFlag(schema.def(segment).flags, SegmentFlags::DEPRECATED);
}

// A segment switches on its component unless its only branch is the default one.
bool hasSwitchBranches(const CompiledSegment& segment) {
    const auto& branches = segment.branches;
    return branches.size() != 1 || !branches.front().key.empty();
}

// Whether the two texts are equal once each is lower-cased byte by byte, as
// core::toLower does, without making the lowered copies.
bool equalLowered(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && std::tolower(static_cast<unsigned char>(a[i])) !=
                                std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// deepMerge of a source the caller gives up: entries the target lacks move
// over whole, maps present on both sides merge, other values replace.
void mergeMoving(AnyMap& target, AnyMap&& source) {
    for (auto it = source.begin(); it != source.end();) {
        const auto next = std::next(it);
        auto found = target.find(it->first);
        if (found == target.end()) {
            target.insert(source.extract(it));
        } else {
            auto* target_map = std::any_cast<AnyMap>(&found->second);
            auto* source_map = std::any_cast<AnyMap>(&it->second);
            if (target_map && source_map)
                mergeMoving(*target_map, std::move(*source_map));
            else
                found->second = std::move(it->second);
        }
        it = next;
    }
}

// What a walk needs besides its context, kept on the thread for the next
// walk so that their texts and lists keep their storage. Walks nested in a
// functor take their own.
struct WalkBuffers {
    std::string route;
    std::vector<std::string> level_paths;
    std::vector<char> joined;
    std::vector<char> as_folder;
    std::vector<std::string> single_component;
    UndoLog undo;
    std::vector<core::RegexSpan> spans;  // a segment's match, until its groups take it
};

// One walk over the components of a path. A walk that takes the context
// moves it into the result where a copy would otherwise be made: once a
// level has returned, no level reads the context it passed down again (a
// branch works on a copy of its own, default children end their level).
class TreeWalk {
public:
    TreeWalk(GenericResolver::Impl& impl, const std::vector<std::string>& parts, std::size_t start,
             const std::string& start_path, const SchemaFields& schema, const std::string& endpoint_path,
             bool takes_context, const detail::PathCut* cut)
        : impl_(impl),
          parts_(parts),
          start_(start),
          start_path_(start_path),
          schema_(schema),
          takes_context_(takes_context),
          whole_path_(cut ? cut->whole_path : nullptr),
          buffers_(pooled_.get()),
          route_(buffers_.route),
          level_paths_(buffers_.level_paths),
          joined_(buffers_.joined),
          as_folder_(buffers_.as_folder),
          undo_(buffers_.undo) {
        undo_.reset();  // a walk that an exception ended may have left records
        route_ = endpoint_path;
        // Never resized during the walk: levels hold references into it.
        if (level_paths_.size() < parts.size()) level_paths_.resize(parts.size());
        joined_.assign(parts.size(), 1);
        // Each level sets its own entry before any level below reads it.
        if (as_folder_.size() < parts.size()) as_folder_.resize(parts.size());
        if (cut && cut->segmenter) {
            segmenter_ = cut->segmenter;
            segmenter_evaluations_ = cut->evaluations;
            uri_ = uriSegmenter(segmenter_);
        }
    }

    // The endpoint path of the route so far is route_.
    KovraContextResolve level(std::size_t index, const CompiledLevel& segments, AnyMap& context,
                              const std::string& endpoint_name, bool used_deprecated);

private:
    // The schema's segmenter from the registry. The answer is kept while no
    // parse rule has run since: only a functor could change the registry in
    // between. A look-up that finds none is repeated, as it logs each time.
    ISegmenter* schemaSegmenter() {
        const std::uint64_t evaluations = evaluations_;
        if (segmenter_ && evaluations == segmenter_evaluations_) return segmenter_;
        held_ = impl_.registry->getSegmenter(schema_.info->segmenter_uid);
        segmenter_ = held_.get();
        segmenter_evaluations_ = evaluations;
        uri_ = uriSegmenter(segmenter_);
        return segmenter_;
    }
    // Whether the component is a folder of a URI that no segment may read (see
    // leavesItsPlace), by the segmenter as last fetched: only a rule that
    // replaced it in the registry could change that. Before the first fetch,
    // a component that no segmenter would refuse needs none.
    const segmenters::URISegmenter* misplacedIn(const std::string& component) {
        if (!segmenter_ && !leavesItsPlace(component)) return nullptr;
        if (!segmenter_) schemaSegmenter();
        return uri_ && leavesItsPlace(component) ? uri_ : nullptr;
    }

    // The path up to and including component i, written by level i (a
    // retried branch rewrites only deeper entries, so each level's path stays
    // valid). The built-in segmenter's join, which depends on nothing but its
    // texts, waits until a parse rule asks for the path.
    const std::string& pathThrough(std::size_t i) {
        if (!joined_[i]) {
            const std::string& before = pathBefore(i);
            joiner_->joinSegmentInto(before, parts_[i], level_paths_[i]);
            joined_[i] = 1;
        }
        return level_paths_[i];
    }
    // The path the segments of level i are matched under.
    const std::string& pathBefore(std::size_t i) { return i == start_ ? start_path_ : pathThrough(i - 1); }

    AnyMap contextForResult(AnyMap& context) const {
        return takes_context_ ? std::move(context) : context;
    }
    KovraContextResolve endOfWalk(std::size_t index, AnyMap& context, const std::string& endpoint_name,
                                  bool used_deprecated);
    // A walk stopped at a level: PARTIAL without a resolved path.
    KovraContextResolve stoppedWalk(AnyMap& context) const {
        KovraContextResolve stopped;
        stopped.status = ResolverStatus::PARTIAL;
        stopped.context = contextForResult(context);
        stopped.schema_uid = schema_.uid();
        return stopped;
    }

    GenericResolver::Impl& impl_;
    const std::vector<std::string>& parts_;
    const std::size_t start_;
    const std::string& start_path_;
    const SchemaFields schema_;
    const bool takes_context_;
    const std::string* const whole_path_;  // the join of every part, when known
    ThreadPooled<WalkBuffers, 4> pooled_;
    WalkBuffers& buffers_;
    // The endpoint path of the route: each level appends its winner's name
    // for the levels below and cuts it back when it returns.
    std::string& route_;
    std::vector<std::string>& level_paths_;
    std::vector<char>& joined_;  // 0 while level i's join waits
    // 1 when level i took a URI component that begins with '?' as a folder.
    std::vector<char>& as_folder_;
    UndoLog& undo_;
    // The segmenter the caller cut the path with (which it keeps alive), or
    // the one the walk looked up, then held by held_.
    ISegmenter* segmenter_ = nullptr;
    std::shared_ptr<ISegmenter> held_;
    const segmenters::URISegmenter* uri_ = nullptr;  // segmenter_, when it is the URI segmenter
    std::uint64_t segmenter_evaluations_ = 0;
    // The thread's count of rule evaluations (the walk stays on its thread).
    const std::uint64_t& evaluations_ = detail::ruleEvaluationCount();
    // The built-in segmenter that joins the levels whose join waits, held by
    // joiner_held_ when the walk looked it up.
    const segmenters::FilesystemSegmenter* joiner_ = nullptr;
    std::shared_ptr<ISegmenter> joiner_held_;
};

// Nothing left to match: every component consumed (SUCCESS) or the tree
// ended first (PARTIAL).
KovraContextResolve TreeWalk::endOfWalk(std::size_t index, AnyMap& context,
                                        const std::string& endpoint_name, bool used_deprecated) {
    KovraContextResolve result;
    const bool consumed_all = index >= parts_.size();
    result.status = consumed_all ? ResolverStatus::SUCCESS : ResolverStatus::PARTIAL;
    ISegmenter* segmenter = schemaSegmenter();
    // A last component read as a folder is joined as one, not as the query.
    const segmenters::URISegmenter* uri = uri_;
    const bool folder_last = uri && index > start_ && as_folder_[index - 1];
    auto joinConsumed = [&](const std::vector<std::string>& consumed) {
        return folder_last ? uri->joinFolders(schema_.rootPath(), consumed)
                           : segmenter->joinSegments(schema_.rootPath(), consumed);
    };
    if (!segmenter) {
        result.resolved_path = std::string();
    } else if (consumed_all) {
        // The built-in segmenter's join depends on nothing but its texts.
        const bool known = whole_path_ && !folder_last && typeid(*segmenter) == typeid(segmenters::FilesystemSegmenter);
        result.resolved_path = known ? *whole_path_ : joinConsumed(parts_);
    } else {
        const auto consumed_end = parts_.begin() + static_cast<std::ptrdiff_t>(index);
        result.resolved_path = joinConsumed(std::vector<std::string>(parts_.begin(), consumed_end));
        std::string rest = segmenter->joinSegments("", std::vector<std::string>(consumed_end, parts_.end()));
        if (!rest.empty()) result.unresolved_path = std::move(rest);
    }
    result.context = contextForResult(context);
    result.schema_uid = schema_.uid();
    if (!endpoint_name.empty()) result.schema_endpoint = endpoint_name;
    if (!route_.empty()) result.schema_endpoint_path = route_;
    result.used_deprecated_traversal = used_deprecated;
    return result;
}

KovraContextResolve TreeWalk::level(std::size_t index, const CompiledLevel& segments, AnyMap& context,
                                    const std::string& endpoint_name, bool used_deprecated) {
    if (index >= parts_.size() || segments.empty())
        return endOfWalk(index, context, endpoint_name, used_deprecated);

    // Each level is a frame on the stack: a tree deeper than any the
    // resolver accepts (changed since it was accepted, or walked step by
    // step) stops the walk as a component that no segment takes would.
    if (index - start_ >= kMaxTreeDepth) {
        walkLogger().warn(
            "Walk of schema '{}' stopped at component {}: its segment tree is deeper than {} levels",
            schema_.uid(), index, kMaxTreeDepth);
        return stoppedWalk(context);
    }

    const std::string& component = parts_[index];
    if (auto& logger = walkLogger(); logger.should_log(spdlog::level::debug))
        logger.debug("Resolving segment {}: '{}' against {} schema segments", index,
                     maskPassword(component), segments.size());

    // Without deprecated segments, their children stand in at this level,
    // after all of its own segments; they are not expanded again.
    const bool include_deprecated = impl_.options.include_deprecated;
    // Never destroyed, for threads still in calls while the program exits.
    static const std::vector<const CompiledSegment*>& kNoneSpliced = *new std::vector<const CompiledSegment*>;
    const std::vector<const CompiledSegment*>& spliced =
        include_deprecated ? kNoneSpliced : segments.deprecated_children;

    // The path above this level, for the parse rules that ask for it.
    struct PathAbove {
        TreeWalk* walk;
        std::size_t index;
    } above{this, index};
    const LevelPath current_path(
        [](const void* owner) -> const std::string& {
            const auto* path = static_cast<const PathAbove*>(owner);
            return path->walk->pathBefore(path->index);
        },
        &above);

    // A URI folder that the writer would refuse (one that decodes to a text
    // holding a separator, or to "." or "..") is read by no segment either;
    // the URI's query may hold separators.
    const segmenters::URISegmenter* uri = misplacedIn(component);
    const bool misplaced = uri != nullptr;

    const CompiledSegment* winner = nullptr;
    bool winner_spliced = false;
    const std::size_t candidate_count = segments.size() + spliced.size();
    for (std::size_t i = 0; i < candidate_count; ++i) {
        const CompiledSegment* candidate = i < segments.size() ? segments.segments[i] : spliced[i - segments.size()];
        if (!candidate || (!include_deprecated && isDeprecated(schema_, *candidate))) continue;
        if (misplaced && !isUriQuery(uri, *candidate, pathBefore(index), component)) continue;
        SegmentResolve attempt = detail::matchSegment(impl_, *candidate, component, current_path, context,
                                                      &context, schema_, &undo_, &buffers_.spans);
        if (!hasFlag(attempt.status, ResolverStatus::SUCCESS)) continue;
        winner = candidate;
        winner_spliced = std::find(spliced.begin(), spliced.end(), candidate) != spliced.end();
        // What the winner parsed (when it did not go into the context in place).
        if (undo_.active())
            undo_.merge(context, std::move(attempt.context));
        else
            mergeMoving(context, std::move(attempt.context));
        break;
    }

    if (!winner) return stoppedWalk(context);

    const KovraSegment& won = schema_.def(*winner);
    const std::string& next_endpoint = won.endpoint.empty() ? endpoint_name : won.endpoint;
    // The winner's name joins the route for the levels below this one.
    struct RouteCut {
        std::string& route;
        const std::size_t size;
        ~RouteCut() { route.resize(size); }
    } cut{route_, route_.size()};
    if (!won.name.empty()) {
        if (!route_.empty()) route_ += '.';
        route_ += won.name;
    }
    const bool next_deprecated = used_deprecated || winner_spliced || isDeprecated(schema_, *winner);

    ISegmenter* segmenter = schemaSegmenter();
    as_folder_[index] = 0;
    if (segmenter && typeid(*segmenter) == typeid(segmenters::FilesystemSegmenter)) {
        if (static_cast<const ISegmenter*>(joiner_) != segmenter) {
            joiner_ = static_cast<const segmenters::FilesystemSegmenter*>(segmenter);
            joiner_held_ = held_;
        }
        joined_[index] = 0;
    } else {
        const segmenters::URISegmenter* joiner_uri = uri_;
        const bool query = joiner_uri && isUriQuery(joiner_uri, *winner, pathBefore(index), component);
        as_folder_[index] = joiner_uri && !query && !component.empty() && component.front() == '?';
        std::string& next_path = level_paths_[index];
        if (!segmenter) {
            next_path = current_path.text();
        } else {
            // One list for every level of the walk: its text keeps its capacity.
            next_path = joinComponent(*segmenter, joiner_uri, query, current_path.text(), component,
                                      buffers_.single_component);
        }
        joined_[index] = 1;
    }

    static const CompiledLevel& kNoChildren = *new CompiledLevel;  // never destroyed, as above
    const CompiledLevel* defaults = winner->defaults();
    const CompiledLevel& default_children = defaults ? *defaults : kNoChildren;

    if (hasSwitchBranches(*winner)) {
        const CompiledLevel* chosen = nullptr;
        for (const auto& [key, children] : winner->branches) {
            if (!key.empty() && equalLowered(key, component)) {
                chosen = &children;
                break;
            }
        }
        // A branch works on the context as it is here. Walking it on a copy
        // keeps that; a walk that takes its context tries the branch on the
        // context itself and, when the branch fails, takes back what it changed
        // (its result holds the context by then).
        auto tryBranch = [&](const CompiledLevel& children) {
            if (!takes_context_) {
                AnyMap branch_context = context;
                return level(index + 1, children, branch_context, next_endpoint, next_deprecated);
            }
            const std::size_t mark = undo_.begin();
            KovraContextResolve result = level(index + 1, children, context, next_endpoint, next_deprecated);
            if (hasFlag(result.status, ResolverStatus::SUCCESS)) {
                undo_.commit(mark);
            } else {
                context = std::move(result.context);
                undo_.rollback(mark);
            }
            return result;
        };
        if (chosen) {
            auto result = tryBranch(*chosen);
            if (hasFlag(result.status, ResolverStatus::SUCCESS)) return result;
        } else {
            for (const auto& [key, children] : winner->branches) {
                if (key.empty()) continue;
                auto result = tryBranch(children);
                if (hasFlag(result.status, ResolverStatus::SUCCESS)) return result;
            }
        }
    }

    return level(index + 1, default_children, context, next_endpoint, next_deprecated);
}

}  // namespace

KovraContextResolve detail::walkPath(GenericResolver::Impl& impl, const std::vector<std::string>& parts,
                                     std::size_t index, const CompiledLevel& segments,
                                     const std::string& current_path, AnyMap& context, const SchemaFields& schema,
                                     const std::string& endpoint_name, const std::string& endpoint_path,
                                     bool used_deprecated, bool takes_context, const PathCut* cut) {
    return TreeWalk(impl, parts, index, current_path, schema, endpoint_path, takes_context, cut)
        .level(index, segments, context, endpoint_name, used_deprecated);
}

KovraContextResolve GenericResolver::Impl::resolvePathRecursive(
    const std::vector<std::string>& parts, std::size_t index,
    const std::vector<std::shared_ptr<KovraSegment>>& segments, const std::string& current_path, AnyMap& context,
    const std::shared_ptr<KovraSchema>& schema, const std::string& endpoint_name, const std::string& endpoint_path,
    bool used_deprecated) {
    // The segments as they stand now, compiled for this step alone.
    LooseSegments loose = looseSegments(*this, schema);
    const CompiledLevel& level = loose.level(segments, true);
    return detail::walkPath(*this, parts, index, level, current_path, context, SchemaFields::of(schema),
                            endpoint_name, endpoint_path, used_deprecated, false);
}

}  // namespace kovra::resolvers
