// Context to path: the schemas a filter admits, tried in turn, each after its
// context pre-population; endpoint filtering, nested-match reduction and the
// comparison with the other road through deprecated segments.

#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_set>

#include <kovra/core/schema_edits.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "../../regex/search_budget.h"
#include "../calls/call_pins.h"
#include "../snapshot/snapshot.h"
#include "context_prepopulation.h"
#include "path_writing.h"
#include "../common/resolver_loggers.h"
#include "../snapshot/tree_refusal.h"
#include "write_settings.h"

namespace kovra::resolvers {
namespace {

using Endpoints = std::optional<std::vector<std::string>>;

// The normal forms of the candidate paths of one reduction, each made once,
// so that nesting is found by looking texts up. In normal form '/' and '\'
// separate, empty and "." components go, ".." cancels the name before it, and
// a leading separator is a root component "/" of its own. A form is one text,
// its components joined by '/' (none after the root), with the end of each:
// two paths have the same form exactly when their texts are equal, and the
// form of a path's first m components is its text up to the m-th end. Most
// paths are already in normal form and are their own texts.
class NormalForms {
public:
    explicit NormalForms(std::size_t count) { forms_.reserve(count); }

    // The form of `path`, which outlives this, or of no path.
    void add(const std::optional<std::string>& path) {
        Form& form = forms_.emplace_back();
        if (!path) return;
        form.present = true;
        form.first_end = ends_.size();
        if (!addAsItIs(*path, form)) addNormalised(*path, form);
        form.count = ends_.size() - form.first_end;
    }

    bool present(std::size_t index) const { return forms_[index].present; }
    std::size_t size(std::size_t index) const { return forms_[index].count; }
    std::string_view text(std::size_t index) const { return forms_[index].text; }
    std::string_view prefix(std::size_t index, std::size_t count) const {
        const Form& form = forms_[index];
        return count == 0 ? std::string_view() : form.text.substr(0, ends_[form.first_end + count - 1]);
    }

private:
    struct Form {
        std::string_view text;
        std::size_t first_end = 0;
        std::size_t count = 0;
        bool present = false;
    };

    // A path without '\' and without empty, "." or ".." components (but the
    // root) is its own form.
    bool addAsItIs(std::string_view path, Form& form) {
        if (path.find('\\') != std::string_view::npos) return false;
        form.text = path;
        std::size_t begin = 0;
        if (!path.empty() && path.front() == '/') {
            ends_.push_back(1);
            begin = 1;
        }
        if (begin == path.size()) return true;
        while (true) {
            std::size_t end = path.find('/', begin);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view name = path.substr(begin, end - begin);
            if (name.empty() || name == "." || name == "..") {
                ends_.resize(form.first_end);
                return false;
            }
            ends_.push_back(end);
            if (end == path.size()) return true;
            begin = end + 1;
        }
    }

    void addNormalised(std::string_view path, Form& form) {
        std::string text;
        const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
        if (rooted) {
            text = "/";
            ends_.push_back(1);
        }
        const std::size_t names_from = rooted ? 1 : 0;
        auto count = [&] { return ends_.size() - form.first_end; };
        // Where the last component begins: after the separator that precedes
        // it, or right after the root.
        auto lastName = [&] {
            const std::size_t n = count();
            const std::size_t begin = n < 2 ? 0 : ends_[ends_.size() - 2] + (rooted && n == 2 ? 0 : 1);
            return std::string_view(text).substr(begin);
        };
        auto push = [&](std::string_view name) {
            if (count() > names_from) text += '/';
            text.append(name.data(), name.size());
            ends_.push_back(text.size());
        };
        std::size_t begin = 0;
        while (begin <= path.size()) {
            std::size_t end = path.find_first_of("/\\", begin);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view name = path.substr(begin, end - begin);
            if (name == "..") {
                if (count() > names_from && lastName() != "..") {
                    ends_.pop_back();
                    text.resize(count() == 0 ? 0 : ends_.back());
                } else if (!rooted) {
                    push(name);
                }
            } else if (!name.empty() && name != ".") {
                push(name);
            }
            begin = end + 1;
        }
        form.text = texts_.emplace_back(std::move(text));
    }

    std::vector<Form> forms_;
    std::vector<std::size_t> ends_;   // the ends of every form's components, form after form
    std::deque<std::string> texts_;  // the forms that differ from their paths: a deque keeps them in place
};

// Marks, among candidates that end on one endpoint, each one that lies below
// another (or, with include_children, above another), in time linear in the
// candidates: every strict ancestor of a path is one of its prefixes, looked
// up among the others' texts. Only the component counts that candidates have
// can meet: a path is kept in the set only when a longer one may look it up,
// and a prefix only when some path has its count.
void markNested(const NormalForms& forms, const std::vector<std::size_t>& group, bool include_children,
                std::vector<bool>& dropped) {
    std::vector<bool> counts;
    for (const std::size_t index : group) {
        if (!forms.present(index)) continue;
        const std::size_t count = forms.size(index);
        if (count >= counts.size()) counts.resize(count + 1, false);
        counts[count] = true;
    }
    // The longest count: nothing lies below a path of it.
    const std::size_t deepest = counts.empty() ? 0 : counts.size() - 1;
    std::unordered_set<std::string_view> known;
    known.reserve(group.size());
    if (!include_children) {
        for (const std::size_t index : group)
            if (forms.present(index) && forms.size(index) < deepest) known.insert(forms.text(index));
        for (const std::size_t index : group) {
            if (!forms.present(index)) continue;
            for (std::size_t count = 0; count < forms.size(index) && !dropped[index]; ++count)
                dropped[index] = counts[count] && known.count(forms.prefix(index, count)) != 0;
        }
        return;
    }
    for (const std::size_t index : group)
        if (forms.present(index))
            for (std::size_t count = 0; count < forms.size(index); ++count)
                if (counts[count]) known.insert(forms.prefix(index, count));
    for (const std::size_t index : group)
        if (forms.present(index) && forms.size(index) < deepest)
            dropped[index] = known.count(forms.text(index)) != 0;
}

// `to` given the value of `from`; mostly it holds it already: the write
// took its fields from its first match.
void take(std::optional<std::string>& to, const std::optional<std::string>& from) {
    if (to != from) to = from;
}

// The result's fields taken from its first match.
void takeFirstMatch(KovraPathResolve& result, ResolverStatus status) {
    const KovraResolveMatch& first = result.matches.front();
    take(result.resolved_path, first.resolved_path);
    if (!result.context.empty() || !first.context.empty()) result.context = first.context;
    take(result.schema_uid, first.schema_uid);
    take(result.schema_endpoint, first.schema_endpoint);
    take(result.schema_endpoint_path, first.schema_endpoint_path);
    result.used_deprecated_traversal = first.used_deprecated_traversal;
    result.status = status;
}

// Keeps the matches that end on a requested endpoint and, of two nested
// matches on one endpoint, the ancestor (or, with include_children, the
// descendant). `as_written`: the result is a write's, whose fields are its
// first match's already, its schema uid aside.
void reduceEndpointMatches(KovraPathResolve& result, const Endpoints& endpoint, bool include_children,
                           bool as_written = false) {
    if (!endpoint || endpoint->empty()) return;
    auto qualifies = [&](const KovraResolveMatch& candidate) {
        return candidate.schema_endpoint &&
               std::find(endpoint->begin(), endpoint->end(), *candidate.schema_endpoint) != endpoint->end();
    };
    // A single match is its own survivor: nothing to compare it with.
    if (result.matches.size() == 1 && qualifies(result.matches.front())) {
        if (!as_written) {
            takeFirstMatch(result, ResolverStatus::SUCCESS);
            return;
        }
        const KovraResolveMatch& first = result.matches.front();
        take(result.schema_uid, first.schema_uid);
        result.used_deprecated_traversal = first.used_deprecated_traversal;
        result.status = ResolverStatus::SUCCESS;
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
    NormalForms forms(qualifying.size());
    for (const auto& candidate : qualifying) forms.add(candidate.resolved_path);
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
        markNested(forms, group, include_children, dropped);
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

// The deprecated comparison of a first write that succeeded: a second one
// without deprecated segments (or, when the first took none, through them)
// that gives another path makes the answer two answers, written over `first`.
template <class Write>
[[gnu::noinline]] void compareDeprecated(KovraPathResolve& first, const WriteSettings& own, const Write& write,
                                         const std::string& uid, const Endpoints& endpoint, bool include_children) {
    std::optional<KovraPathResolve> answer;
    if (first.used_deprecated_traversal) {
        WriteSettings leaving_out = own;
        leaving_out.include_deprecated = false;
        const KovraPathResolve second = write(leaving_out);
        if (hasFlag(second.status, ResolverStatus::SUCCESS) && second.resolved_path != first.resolved_path)
            answer = twoAnswers(second.resolved_path, uid, {answerOf(second, uid, true), answerOf(first, uid, true)});
    } else {
        WriteSettings deprecated_only = own;
        deprecated_only.deprecated_pass = true;
        const KovraPathResolve second = write(deprecated_only);
        if (hasFlag(second.status, ResolverStatus::SUCCESS) && second.resolved_path != first.resolved_path)
            answer = twoAnswers(first.resolved_path, uid, {answerOf(first, uid, false), answerOf(second, uid, true)});
    }
    if (!answer) return;
    reduceEndpointMatches(*answer, endpoint, include_children);
    // The reduction takes the flag from the first survivor; while both
    // answers stand, one of them went the deprecated way.
    if (answer->matches.size() > 1) answer->used_deprecated_traversal = true;
    first = std::move(*answer);
}

}  // namespace

KovraPathResolve GenericResolver::pathFromContext(const AnyMap& context, const Endpoints& endpoint,
                                                  const Endpoints& schema) {
    return pathFromContext(context, endpoint, schema, false);
}

KovraPathResolve GenericResolver::pathFromContext(const AnyMap& context, const Endpoints& endpoint,
                                                  const Endpoints& schema, bool include_children) {
    const core::SearchBudget patterns;
    if (auto& logger = entryLogger(); logger.should_log(spdlog::level::info)) logger.info("pathFromContext");
    ResolverCall call(*impl);

    // The second write of the deprecated comparison changes these for itself
    // only: the resolver's options and flag stay as they are, so a functor
    // that calls back into the resolver meets what a fresh call meets.
    const WriteSettings own = WriteSettings::of(*impl);
    // Each candidate is read by a snapshot of the metadata the view ranked
    // it by; one edited since sends the call back to the start.
    for (;;) {
        // One working copy for every schema tried: what pre-population adds
        // for one schema stays visible to the next.
        AnyMap working = context;
        // The answer, written in place: every return gives this object.
        KovraPathResolve result;
        const auto& candidates = call.candidates(schema ? schema : impl->default_schema, std::nullopt);
        if (candidates.empty()) {
            result.status = ResolverStatus::ERROR;
            result.context = std::move(working);
            return result;
        }

        KovraPathResolve best;
        best.status = ResolverStatus::ERROR;
        // Whether `result` holds what an earlier schema left in it.
        bool used = false;
        bool edited = false;
        for (const std::size_t position : candidates) {
            const KovraSchemaInfo& info = call.view().info(position);
            // A schema whose document cannot be read, whose tree cannot be
            // walked, or that matches no path for want of its segmenter,
            // writes no path: it would read none back.
            if (!call.schema(position)) continue;
            // The tree as compiled now, as the view judged the schema: the
            // call's thread keeps it until the call ends.
            const CompiledSchema* const judged = call.judgedSnapshot(position);
            if (!judged) {
                edited = true;
                break;
            }
            const CompiledSchema& compiled = *judged;
            if (refusesTree(*impl, info, compiled)) continue;
            // Without a segmenter of its own the write asks the registry for "".
            ISegmenter* segmenter = nullptr;
            if (!info.segmenter_uid.empty() || !info.root_path.empty()) {
                segmenter = call.segmenter(position);
                if (!segmenter) continue;
            }
            prepopulateFromSchema(*impl, compiled, working);
            const SchemaFields fields = SchemaFields::of(compiled);
            auto write = [&](const WriteSettings& settings) {
                return writePathLevel(*impl, &compiled, compiled.tree->roots, info.root_path, working, fields,
                                      endpoint, 0, "", false, settings, segmenter);
            };

            if (used) result = KovraPathResolve();
            used = true;
            KovraPathResolve& first = result;
            writePathLevelInto(first, *impl, &compiled, compiled.tree->roots, info.root_path, working, fields,
                               endpoint, 0, "", false, own, segmenter);
            // Mostly the write gave it already: the schema's uid.
            if (first.schema_uid != info.uid) first.schema_uid = info.uid;
            reduceEndpointMatches(first, endpoint, include_children, true);

            if (hasFlag(first.status, ResolverStatus::SUCCESS)) {
                if (own.include_deprecated)
                    compareDeprecated(first, own, write, info.uid, endpoint, include_children);
                // The working copy is not needed any more: the result takes it.
                for (auto& match : result.matches) match.context = working;
                result.context = std::move(working);
                return result;
            }

            if (first.resolved_path &&
                (!best.resolved_path || best.resolved_path->size() < first.resolved_path->size())) {
                best = std::move(first);
                attachContext(best, working);
            }
        }
        if (edited) {
            call.startOver();
            continue;
        }
        result = std::move(best);
        return result;
    }
}

}  // namespace kovra::resolvers
