#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/resolvers/generic_resolver.h>

namespace kovra::resolvers {

struct SharedCalls;

// The resolver's state and its steps, public so that bindings and tests can
// drive single steps of a resolution.
struct KOVRA_API GenericResolver::Impl {
    core::Registry* registry;
    core::FileSchemaLoader loader;
    KovraParseOptions options;
    std::string config_id;
    std::optional<std::vector<std::string>> default_schema;
    bool initialized = false;
    // Read by writePathRecursive, with options.include_deprecated: true makes
    // every level that holds a deprecated segment try only those, as the
    // second write of the deprecated comparison does. pathFromContext keeps
    // its second write's settings in the call and changes neither member, so
    // a call made from inside it (by a functor) sees them as between calls.
    bool deprecated_pass = false;
    // Parsed rule expressions of the steps above, keyed by the expression
    // texts and the schema's functor aliases, when a caller drives them one by
    // one with segments of its own. The operations read each schema's
    // compiled snapshot instead, which holds the graphs of its rules: those
    // are shared by every resolver and freed with the snapshot.
    std::unordered_map<std::string, KovraExpressionGraph> graph_cache;
    // Schemas whose documents could not be read into a schema, and templates
    // of schemas that could not be read into a segment (uid, template name):
    // refused once with a warning, then passed over.
    std::set<std::string> refused_schemas;
    std::set<std::pair<std::string, std::string>> refused_templates;
    // Schemas whose segment trees loop back on themselves or go too deep to
    // be walked, and segment patterns that do not compile: each is reported
    // once.
    std::set<std::string> refused_trees;
    std::set<std::string> uncompiled_patterns;
    // What the threads calling the resolver share: the first preload, the
    // schemas' metadata as calls match it, and the lock of the reports above,
    // which threads add to while they call the resolver at once. A warm call
    // reads what it needs without a lock (resolvers/calls/shared_calls.h).
    std::shared_ptr<SharedCalls> shared;

    // Note the order: the registry name comes before the schema filter.
    Impl(core::Registry& registry, const KovraParseOptions& options, const std::string& config_id,
         const std::string& schema);

    // Preloads the loader once; a preload that throws is tried again next time.
    void ensureInitialized();

    // The candidate schemas: the loader's matches for each pattern in turn
    // (concatenated, so a schema two patterns fit is listed twice), or for no
    // pattern when the list is absent or empty. Context filters are not applied.
    std::vector<KovraSchemaInfo> getMatchingSchemas(
        const std::optional<std::vector<std::string>>& uid_patterns,
        const std::optional<std::string>& path);

    // The same candidates as pointers into the loader's metadata, for the
    // operations that only read them.
    std::vector<const KovraSchemaInfo*> getMatchingSchemaEntries(
        const std::optional<std::vector<std::string>>& uid_patterns,
        const std::optional<std::string>& path);

    // The built schema of a candidate, or null when its document cannot be
    // read into a schema: it is then refused with a warning naming its file,
    // uid and the key of the bad value, and every later call passes it over.
    std::shared_ptr<KovraSchema> loadCandidate(const KovraSchemaInfo& info);

    // Runs read(), which reads the template `template_name` of a schema's
    // document; true when it returned. When it raises, the template is
    // refused as loadCandidate refuses schemas and false is returned.
    template <class Read>
    bool readTemplate(const KovraSchemaInfo& info, const std::string& template_name, Read&& read);
    // Whether the template was refused before.
    bool templateRefused(const KovraSchemaInfo& info, const std::string& template_name) const;
    // Logs the refusal of the template and records it.
    void refuseTemplate(const KovraSchemaInfo& info, const std::string& template_name, const std::exception& error);
    // Logs the refusal of a schema or one of its templates (`what` names it).
    void logRefusal(const KovraSchemaInfo& info, const std::string& what,
                    const std::exception& error) const;

    // Walks the segment tree from `segments` along parts[index..]; `context`
    // gathers the values of the winning segments on the route.
    KovraContextResolve resolvePathRecursive(
        const std::vector<std::string>& parts, std::size_t index,
        const std::vector<std::shared_ptr<KovraSegment>>& segments,
        const std::string& current_path, AnyMap& context,
        const std::shared_ptr<KovraSchema>& schema, const std::string& endpoint_name,
        const std::string& endpoint_path, bool used_deprecated);

    // Whether one segment accepts one component, and the values it yields.
    SegmentResolve resolveSegmentParse(const KovraSegment& segment, const std::string& component,
                                       const std::string& current_path, const AnyMap& context,
                                       const std::shared_ptr<KovraSchema>& schema);

    // Runs a segment's parse rules; the first rule that succeeds gives the result.
    ParseResult evaluateParseExpressions(const KovraSegment& segment, const std::string& component,
                                         const std::string& current_path, const AnyMap& context,
                                         const std::shared_ptr<KovraSchema>& schema,
                                         const std::smatch* match);

    // Matches one partition item against one partition segment and, when it
    // matches, assigns the segment's targets into `result`. An item that fails
    // part-way leaves `result` untouched.
    bool applySegmentTargets(const std::string& item, const KovraSegment& partition,
                             AnyMap& result);

    // Replaces each {group[N]} by the text of group N of the match, or by the
    // empty text when the match has no such group.
    static std::string substituteGroupRefs(const std::string& text, const std::smatch& match);

    // graph_cache's entry for the expressions and aliases, parsed on first use.
    const KovraExpressionGraph& cachedGraph(const std::vector<std::string>& expressions,
                                            const std::map<std::string, std::string>& aliases);

    // Writes one level of a segment tree from a context: the first segment
    // that formats and yields at least one match gives the level's answer;
    // deprecated segments are set aside and tried last. Without a match the
    // answer is PARTIAL with the longest path reached.
    KovraPathResolve writePathRecursive(const std::vector<std::shared_ptr<KovraSegment>>& segments,
                                        const std::string& current_path, const AnyMap& context,
                                        const std::shared_ptr<KovraSchema>& schema,
                                        const std::optional<std::vector<std::string>>& endpoints,
                                        int depth, const std::string& endpoint_path,
                                        bool used_deprecated);

    // The text of one segment's path component: placeholders in the context
    // first, then the first format rule whose condition holds and that renders.
    FormatResult evaluateFormatExpressions(const KovraSegment& segment, const AnyMap& context,
                                           const std::string& current_path,
                                           const std::shared_ptr<KovraSchema>& schema);

    // Parses combined values back through the segments that declare
    // format-update keys and merges what they yield into `context`.
    void prepopulateContext(const std::vector<std::shared_ptr<KovraSegment>>& segments,
                            AnyMap& context, const std::shared_ptr<KovraSchema>& schema);

    // The texts and integers of a context by dotted key, below `prefix`.
    void flattenContext(const AnyMap& context, const std::string& prefix,
                        std::map<std::string, std::string>& out);
};

template <class Read>
bool GenericResolver::Impl::readTemplate(const KovraSchemaInfo& info, const std::string& template_name,
                                         Read&& read) {
    try {
        read();
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        refuseTemplate(info, template_name, error);
        return false;
    }
}

}  // namespace kovra::resolvers
