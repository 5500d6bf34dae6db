#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>
#include <typeinfo>

#include <kovra/core/schema_edits.h>
#include <kovra/resolvers/generic_resolver_impl.h>
#include <kovra/resolvers/segment_limit.h>
#include <kovra/segmenters/filesystem_segmenter.h>

#include "../../regex/search_budget.h"
#include "../../segmenters/filesystem_split.h"
#include "../calls/call_pins.h"
#include "../snapshot/snapshot.h"
#include "../common/credential_masking.h"
#include "../common/resolver_loggers.h"
#include "../common/resolver_steps.h"
#include "../common/thread_pooled.h"
#include "../snapshot/tree_refusal.h"

namespace kovra::resolvers {
namespace {

bool acceptsEndpoint(const KovraContextResolve& result,
                     const std::optional<std::vector<std::string>>& endpoint) {
    if (!endpoint) return true;
    return result.schema_endpoint &&
           std::find(endpoint->begin(), endpoint->end(), *result.schema_endpoint) != endpoint->end();
}

struct CallTexts {
    std::optional<std::string> path;
    std::vector<std::string> parts;
};

}  // namespace

KovraContextResolve GenericResolver::contextFromPath(
    const std::string& path, const std::optional<std::vector<std::string>>& endpoint,
    const std::optional<std::vector<std::string>>& schema) {
    const core::SearchBudget patterns;
    if (auto& logger = entryLogger(); logger.should_log(spdlog::level::info))
        logger.info("contextFromPath: {}", maskPassword(path));
    ResolverCall call(*impl);

    // The path as the view's matching takes it, and its components under a
    // candidate's root: texts that keep their storage from call to call.
    ThreadPooled<CallTexts, 4> pooled;
    CallTexts& texts = pooled.get();
    if (texts.path)
        *texts.path = path;
    else
        texts.path = path;

    // Each candidate is read by a snapshot of the metadata the view ranked
    // it by; one edited since sends the call back to the start.
    for (;;) {
        // The best partial result so far; without one the error result.
        KovraContextResolve best;
        bool edited = false;
        for (const std::size_t position : call.candidates(schema ? schema : impl->default_schema, texts.path)) {
            const KovraSchemaInfo& info = call.view().info(position);
            const KovraSchema* loaded = call.schema(position);
            const std::uint64_t evaluations = detail::ruleEvaluations();
            ISegmenter* const segmenter = call.segmenter(position);
            if (!segmenter) {
                entryLogger().warn("Segmenter not found: {}", info.segmenter_uid);
                continue;
            }
            if (!loaded) continue;
            // The built-in filesystem segmenter cuts into a list kept on the
            // thread, testing the root as it does, and tells when joining the
            // parts gives the path back; its cut has no other effect.
            std::vector<std::string>& parts = texts.parts;
            const bool built_in = typeid(*segmenter) == typeid(segmenters::FilesystemSegmenter);
            bool joins_back = false;
            if (built_in) {
                const segmenters::FilesystemCut filesystem_cut =
                    segmenters::splitFilesystemPath(info.root_path, path, parts);
                if (!filesystem_cut.under_root) continue;
                joins_back = filesystem_cut.joins_back;
            } else if (!segmenter->matchesRoot(info.root_path, path)) {
                continue;
            }
            // The snapshot the walk reads, as the view judged the schema: the
            // call's thread keeps it until the call ends.
            const CompiledSchema* const judged = call.judgedSnapshot(position);
            if (!judged) {
                edited = true;
                break;
            }
            const CompiledSchema& compiled = *judged;
            if (refusesTree(*impl, info, compiled)) continue;

            if (!built_in) parts = segmenter->splitPath(info.root_path, path);
            if (impl->options.segment_limit) {
                parts = core::trimList(parts, impl->options.segment_limit).first;
                joins_back = false;
            }
            // The walk joins the parts under the snapshot's root, with the
            // snapshot's segmenter.
            const SchemaFields fields = SchemaFields::of(compiled);
            detail::PathCut cut;
            if (fields.info->segmenter_uid == info.segmenter_uid) {
                cut.segmenter = segmenter;
                cut.evaluations = evaluations;
            }
            if (joins_back && fields.rootPath() == info.root_path) cut.whole_path = &path;

            AnyMap context;
            KovraContextResolve result = detail::walkPath(*impl, parts, 0, compiled.tree->roots, info.root_path,
                                                          context, fields, "", "", false, true, &cut);
            result.source_path = path;
            result.schema_uid = info.uid;

            if (hasFlag(result.status, ResolverStatus::SUCCESS)) {
                if (acceptsEndpoint(result, endpoint)) return result;
                continue;
            }
            if (result.resolved_path &&
                (!best.resolved_path || best.resolved_path->size() < result.resolved_path->size()))
                best = std::move(result);
        }
        if (edited) {
            call.startOver();
            continue;
        }
        if (!best.resolved_path) {
            best = KovraContextResolve();
            best.status = ResolverStatus::ERROR;
            best.source_path = path;
        }
        return best;
    }
}

}  // namespace kovra::resolvers
