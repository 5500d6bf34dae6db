// Context to path: the schemas a filter admits, tried in turn, each after its
// context pre-population; endpoint filtering, nested-match reduction and the
// comparison with the other road through deprecated segments.

#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "context_prepopulation.h"
#include "path_writing.h"
#include "resolver_loggers.h"

namespace kovra::resolvers {
namespace {

using Endpoints = std::optional<std::vector<std::string>>;

// A path in lexical normal form: '/' and '\' separate, empty and "."
// components go, ".." cancels the name before it; a leading separator is a
// root component "/" of its own. The components are kept as one text, joined
// by '/' (none after the root), with the end of each: two paths have the same
// normal form exactly when their texts are equal, and the form of the first m
// components is the text up to ends[m - 1]. Each candidate of a reduction is
// normalised once, so that nesting is found by looking texts up.
struct NormalPath {
    std::string text;
    std::vector<std::size_t> ends;

    std::size_t size() const { return ends.size(); }
    std::string_view prefix(std::size_t count) const {
        return count == 0 ? std::string_view() : std::string_view(text).substr(0, ends[count - 1]);
    }
};

NormalPath normalPath(const std::string& path) {
    NormalPath normal;
    const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (rooted) {
        normal.text = "/";
        normal.ends.push_back(1);
    }
    const std::size_t names_from = rooted ? 1 : 0;
    // Where the last component begins: after the separator that precedes it,
    // or right after the root.
    auto lastName = [&] {
        const std::size_t count = normal.size();
        const std::size_t begin =
            count < 2 ? 0 : normal.ends[count - 2] + (rooted && count == 2 ? 0 : 1);
        return std::string_view(normal.text).substr(begin);
    };
    auto push = [&](std::string_view name) {
        if (normal.size() > names_from) normal.text += '/';
        normal.text.append(name.data(), name.size());
        normal.ends.push_back(normal.text.size());
    };
    const std::string_view whole(path);
    std::size_t begin = 0;
    while (begin <= whole.size()) {
        std::size_t end = whole.find_first_of("/\\", begin);
        if (end == std::string_view::npos) end = whole.size();
        const std::string_view name = whole.substr(begin, end - begin);
        if (name == "..") {
            if (normal.size() > names_from && lastName() != "..") {
                normal.ends.pop_back();
                normal.text.resize(normal.ends.empty() ? 0 : normal.ends.back());
            } else if (!rooted) {
                push(name);
            }
        } else if (!name.empty() && name != ".") {
            push(name);
        }
        begin = end + 1;
    }
    return normal;
}

// Marks, among candidates that end on one endpoint, each one that lies below
// another (or, with include_children, above another), in time linear in the
// candidates: every strict ancestor of a path is one of its prefixes, looked
// up among the others' texts. Only the component counts that candidates have
// can meet: a path is kept in the set only when a longer one may look it up,
// and a prefix only when some path has its count.
void markNested(const std::vector<std::optional<NormalPath>>& normal, const std::vector<std::size_t>& group,
                bool include_children, std::vector<bool>& dropped) {
    std::vector<bool> counts;
    for (const std::size_t index : group) {
        if (!normal[index]) continue;
        const std::size_t count = normal[index]->size();
        if (count >= counts.size()) counts.resize(count + 1, false);
        counts[count] = true;
    }
    // The longest count: nothing lies below a path of it.
    const std::size_t deepest = counts.empty() ? 0 : counts.size() - 1;
    std::unordered_set<std::string_view> known;
    known.reserve(group.size());
    if (!include_children) {
        for (const std::size_t index : group)
            if (normal[index] && normal[index]->size() < deepest) known.insert(normal[index]->text);
        for (const std::size_t index : group) {
            if (!normal[index]) continue;
            for (std::size_t count = 0; count < normal[index]->size() && !dropped[index]; ++count)
                dropped[index] = counts[count] && known.count(normal[index]->prefix(count)) != 0;
        }
        return;
    }
    for (const std::size_t index : group)
        if (normal[index])
            for (std::size_t count = 0; count < normal[index]->size(); ++count)
                if (counts[count]) known.insert(normal[index]->prefix(count));
    for (const std::size_t index : group)
        if (normal[index] && normal[index]->size() < deepest)
            dropped[index] = known.count(normal[index]->text) != 0;
}

// The result's fields taken from its first match.
void takeFirstMatch(KovraPathResolve& result, ResolverStatus status) {
    const KovraResolveMatch& first = result.matches.front();
    result.resolved_path = first.resolved_path;
    result.context = first.context;
    result.schema_uid = first.schema_uid;
    result.schema_endpoint = first.schema_endpoint;
    result.schema_endpoint_path = first.schema_endpoint_path;
    result.used_deprecated_traversal = first.used_deprecated_traversal;
    result.status = status;
}

// Keeps the matches that end on a requested endpoint and, of two nested
// matches on one endpoint, the ancestor (or, with include_children, the
// descendant).
void reduceEndpointMatches(KovraPathResolve& result, const Endpoints& endpoint,
                           bool include_children) {
    if (!endpoint || endpoint->empty()) return;
    auto qualifies = [&](const KovraResolveMatch& candidate) {
        return candidate.schema_endpoint &&
               std::find(endpoint->begin(), endpoint->end(), *candidate.schema_endpoint) != endpoint->end();
    };
    // A single match is its own survivor: nothing to compare it with.
    if (result.matches.size() == 1 && qualifies(result.matches.front())) {
        takeFirstMatch(result, ResolverStatus::SUCCESS);
        return;
    }
    // The candidates are the result's matches, which it gives up once one
    // qualifies; without matches, a match made of the result itself.
    std::vector<KovraResolveMatch> qualifying;
    if (result.matches.empty()) {
        KovraResolveMatch own = matchOf(result);
        if (qualifies(own)) qualifying.push_back(std::move(own));
    } else if (std::all_of(result.matches.begin(), result.matches.end(), qualifies)) {
        qualifying = std::move(result.matches);
    } else if (std::any_of(result.matches.begin(), result.matches.end(), qualifies)) {
        qualifying.reserve(result.matches.size());
        for (auto& candidate : result.matches)
            if (qualifies(candidate)) qualifying.push_back(std::move(candidate));
    }
    if (qualifying.empty()) return;

    // A candidate is dropped for a strict ancestor (or descendant) among the
    // others on its endpoint, dropped ones included, before any of them moves on.
    std::vector<std::optional<NormalPath>> normal(qualifying.size());
    for (std::size_t i = 0; i < qualifying.size(); ++i)
        if (qualifying[i].resolved_path) normal[i] = normalPath(*qualifying[i].resolved_path);
    std::vector<std::size_t> order(qualifying.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto endpointOf = [&](std::size_t index) -> const std::string& {
        return *qualifying[index].schema_endpoint;
    };
    // Mostly all of them end on one endpoint, and are already in one group.
    const bool one_endpoint = std::all_of(order.begin(), order.end(),
                                          [&](std::size_t index) { return endpointOf(index) == endpointOf(0); });
    if (!one_endpoint)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return endpointOf(a) < endpointOf(b); });
    std::vector<bool> dropped(qualifying.size(), false);
    std::vector<std::size_t> group;
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first;
        while (last < order.size() && endpointOf(order[last]) == endpointOf(order[first])) ++last;
        group.assign(order.begin() + static_cast<std::ptrdiff_t>(first),
                     order.begin() + static_cast<std::ptrdiff_t>(last));
        markNested(normal, group, include_children, dropped);
        first = last;
    }
    // The survivors close up in place, in their order; when every candidate
    // was dropped, all of them survive.
    std::vector<KovraResolveMatch>& survivors = qualifying;
    if (std::find(dropped.begin(), dropped.end(), false) != dropped.end()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < qualifying.size(); ++i) {
            if (dropped[i]) continue;
            if (kept != i) qualifying[kept] = std::move(qualifying[i]);
            ++kept;
        }
        qualifying.erase(qualifying.begin() + static_cast<std::ptrdiff_t>(kept), qualifying.end());
    }

    const ResolverStatus status = survivors.size() > 1 ? ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS
                                                       : ResolverStatus::SUCCESS;
    result.matches = std::move(survivors);
    takeFirstMatch(result, status);
}

KovraResolveMatch answerOf(const KovraPathResolve& write, const std::string& uid, bool deprecated) {
    KovraResolveMatch match;
    match.status = ResolverStatus::SUCCESS;
    match.resolved_path = write.resolved_path;
    match.schema_uid = uid;
    match.schema_endpoint = write.schema_endpoint;
    match.schema_endpoint_path = write.schema_endpoint_path;
    match.used_deprecated_traversal = deprecated;
    return match;
}

// Two answers of one schema: the two roads through deprecated segments give
// different paths.
KovraPathResolve twoAnswers(const std::optional<std::string>& path, const std::string& uid,
                            std::vector<KovraResolveMatch> matches) {
    KovraPathResolve result;
    result.status = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;
    result.resolved_path = path;
    result.schema_uid = uid;
    result.used_deprecated_traversal = true;
    result.matches = std::move(matches);
    return result;
}

// Restores a value when the scope ends, also by an exception.
template <class T>
class Restore {
public:
    explicit Restore(T& place) : place_(place), saved_(place) {}
    ~Restore() { place_ = std::move(saved_); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& place_;
    T saved_;
};

}  // namespace

KovraPathResolve GenericResolver::pathFromContext(const AnyMap& context, const Endpoints& endpoint,
                                                  const Endpoints& schema) {
    return pathFromContext(context, endpoint, schema, false);
}

KovraPathResolve GenericResolver::pathFromContext(const AnyMap& context, const Endpoints& endpoint,
                                                  const Endpoints& schema, bool include_children) {
    if (auto& logger = entryLogger(); logger.should_log(spdlog::level::info)) logger.info("pathFromContext");
    impl->ensureInitialized();

    // One working copy for every schema tried: what pre-population adds for
    // one schema stays visible to the next.
    AnyMap working = context;
    // Only read: pointers into the loader's metadata spare a copy of each.
    const auto candidates =
        impl->getMatchingSchemaEntries(schema ? schema : impl->default_schema, std::nullopt);
    if (candidates.empty()) {
        KovraPathResolve none;
        none.status = ResolverStatus::ERROR;
        none.context = std::move(working);
        return none;
    }

    KovraPathResolve best;
    best.status = ResolverStatus::ERROR;
    for (const KovraSchemaInfo* candidate : candidates) {
        const KovraSchemaInfo& info = *candidate;
        const auto loaded = impl->loadCandidate(info);
        // A schema whose document cannot be read, or that matches no path for
        // want of its segmenter, writes no path: it would read none back.
        if (!loaded) continue;
        if ((!info.segmenter_uid.empty() || !info.root_path.empty()) &&
            !impl->registry->getSegmenter(info.segmenter_uid))
            continue;
        prepopulateFromSchema(*impl, loaded, working);
        auto write = [&] {
            return writePathLevel(*impl, loaded->root_segments, info.root_path, working, loaded,
                                  endpoint, 0, "", false);
        };

        KovraPathResolve first = write();
        first.schema_uid = info.uid;
        reduceEndpointMatches(first, endpoint, include_children);

        if (hasFlag(first.status, ResolverStatus::SUCCESS)) {
            std::optional<KovraPathResolve> answer;
            if (impl->options.include_deprecated && first.used_deprecated_traversal) {
                KovraPathResolve second;
                {
                    Restore<KovraParseOptions> restore(impl->options);
                    impl->options.include_deprecated = false;
                    second = write();
                }
                if (hasFlag(second.status, ResolverStatus::SUCCESS) &&
                    second.resolved_path != first.resolved_path) {
                    answer = twoAnswers(second.resolved_path, info.uid,
                                        {answerOf(second, info.uid, true), answerOf(first, info.uid, true)});
                }
            } else if (impl->options.include_deprecated) {
                KovraPathResolve second;
                {
                    Restore<bool> restore(impl->deprecated_pass);
                    impl->deprecated_pass = true;
                    second = write();
                }
                if (hasFlag(second.status, ResolverStatus::SUCCESS) &&
                    second.resolved_path != first.resolved_path) {
                    answer = twoAnswers(first.resolved_path, info.uid,
                                        {answerOf(first, info.uid, false), answerOf(second, info.uid, true)});
                }
            }
            if (answer) {
                reduceEndpointMatches(*answer, endpoint, include_children);
                // The reduction takes the flag from the first survivor; while
                // both answers stand, one of them went the deprecated way.
                if (answer->matches.size() > 1) answer->used_deprecated_traversal = true;
            } else {
                answer = std::move(first);
            }
            // The working copy is not needed any more: the result takes it.
            for (auto& match : answer->matches) match.context = working;
            answer->context = std::move(working);
            return std::move(*answer);
        }

        if (first.resolved_path &&
            (!best.resolved_path || best.resolved_path->size() < first.resolved_path->size())) {
            best = std::move(first);
            attachContext(best, working);
        }
    }
    return best;
}

}  // namespace kovra::resolvers
