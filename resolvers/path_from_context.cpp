// Context to path: the schemas a filter admits, tried in turn, each after its
// context pre-population; endpoint filtering, nested-match reduction and the
// comparison with the other road through deprecated segments.

#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>

#include <kovra/resolvers/generic_resolver_impl.h>

#include "context_prepopulation.h"
#include "path_writing.h"
#include "resolver_loggers.h"

namespace kovra::resolvers {
namespace {

using Endpoints = std::optional<std::vector<std::string>>;

// The components of a path in lexical normal form: '/' and '\' separate,
// empty and "." components go, ".." cancels the name before it; a leading
// separator is kept as a root component of its own.
std::vector<std::string> normalComponents(const std::string& path) {
    std::vector<std::string> components;
    const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (rooted) components.emplace_back("/");
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(begin, end - begin);
        if (name == "..") {
            const bool after_name = components.size() > (rooted ? 1u : 0u) && components.back() != "..";
            if (after_name)
                components.pop_back();
            else if (!rooted)
                components.push_back(name);
        } else if (!name.empty() && name != ".") {
            components.push_back(name);
        }
        begin = end + 1;
    }
    return components;
}

// Whether `ancestor` lies strictly above `descendant`, compared in normal form.
bool isAncestorPath(const std::optional<std::string>& ancestor,
                    const std::optional<std::string>& descendant) {
    if (!ancestor || !descendant) return false;
    const auto a = normalComponents(*ancestor);
    const auto d = normalComponents(*descendant);
    if (a == d || a.size() >= d.size()) return false;
    return std::equal(a.begin(), a.end(), d.begin());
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
    } else if (std::any_of(result.matches.begin(), result.matches.end(), qualifies)) {
        for (auto& candidate : result.matches)
            if (qualifies(candidate)) qualifying.push_back(std::move(candidate));
    }
    if (qualifying.empty()) return;

    // Every qualifying candidate is compared with every other, dropped ones
    // included, before any of them moves on.
    std::vector<bool> dropped(qualifying.size(), false);
    for (std::size_t i = 0; i < qualifying.size(); ++i) {
        for (std::size_t j = 0; j < qualifying.size() && !dropped[i]; ++j) {
            if (i == j || qualifying[j].schema_endpoint != qualifying[i].schema_endpoint) continue;
            dropped[i] = include_children
                             ? isAncestorPath(qualifying[i].resolved_path, qualifying[j].resolved_path)
                             : isAncestorPath(qualifying[j].resolved_path, qualifying[i].resolved_path);
        }
    }
    std::vector<KovraResolveMatch> survivors;
    if (std::find(dropped.begin(), dropped.end(), false) == dropped.end()) {
        survivors = std::move(qualifying);
    } else {
        for (std::size_t i = 0; i < qualifying.size(); ++i)
            if (!dropped[i]) survivors.push_back(std::move(qualifying[i]));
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
    std::lock_guard<std::recursive_mutex> turn(impl->call_mutex);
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
