// The resolver both ways, against the example schemas and the target's own
// (fuzz/schemas: a URI schema with query partitions, switches, a deprecated
// folder, and a filesystem schema it imports; a filesystem schema whose rules
// all write back what they read; no glob functors, so no input makes the
// resolver list a directory).
//
// Input that reads as a JSON5 object is a context for pathFromContext (and for
// formatting template values); a JSON5 array is [context, endpoints, schemas,
// include children]. Any other input is a path or URI for contextFromPath
// (and a value for parsing template values). A text value written "<...>"
// stands for a placeholder.
//
// A path that resolves to SUCCESS on an endpoint of the schema whose rules
// all write back what they read is written back from its context with that
// endpoint and schema: it must give the resolved path again (with deprecated
// folders included, as one of the answers). A URI that resolves to SUCCESS
// on one of the URI schemas whose components all write back (folders and
// queries of any text, a query cut into parameters) is written back the same
// way: the URI written must read back the same context on the same endpoint,
// and, without parameters, be the path resolved.
#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <kovra/kovra.h>

namespace {

// A template of each schema set: the example's task folder and the query.
const char* const kTemplates[] = {"task", "query"};

// The schema whose rules all write back what they read.
const char* const kRoundTripSchema = "round_trip";

// The URI schemas whose components all write back: folders and queries of
// any text, and a query cut into parameters (written in an order of their own).
const char* const kUriTripSchema = "uri_trip";
const char* const kUriParamsSchema = "uri_params";

using Names = std::optional<std::vector<std::string>>;

struct Resolvers {
    kovra::resolvers::GenericResolver plain;
    kovra::resolvers::GenericResolver deprecated;

    static kovra::KovraParseOptions withDeprecated() {
        kovra::KovraParseOptions options;
        options.include_deprecated = true;
        options.segment_limit = kovra::SegmentLimit(std::make_pair(0, 6));
        return options;
    }
    Resolvers()
        : plain(kovra::KovraParseOptions(), "", "fuzz-plain"),
          deprecated(withDeprecated(), "", "fuzz-deprecated") {}
};

Names names(const Json::Value& list) {
    if (!list.isArray()) return std::nullopt;
    std::vector<std::string> result;
    for (const auto& element : list)
        if (element.isString()) result.push_back(element.asString());
    return result;
}

void markPlaceholders(kovra::AnyMap& map) {
    for (auto& [key, value] : map) {
        if (auto* nested = std::any_cast<kovra::AnyMap>(&value)) {
            markPlaceholders(*nested);
        } else if (const auto* text = std::any_cast<std::string>(&value)) {
            if (text->size() >= 2 && text->front() == '<' && text->back() == '>')
                value = kovra::PlaceholderValue(text->substr(1, text->size() - 2));
        }
    }
}

kovra::AnyMap contextOf(const Json::Value& value) {
    kovra::AnyMap context = kovra::core::jsonObjectToAnyMap(value);
    markPlaceholders(context);
    return context;
}

[[noreturn]] void roundTripFailed(const char* what, const std::string& path, const kovra::KovraPathResolve& written) {
    std::cerr << "round trip: " << what << "\n  path:    " << path
              << "\n  written: " << written.resolved_path.value_or("<none>")
              << " (status " << static_cast<int>(written.status) << ")\n";
    std::abort();
}

// The path back from the context of a path that resolved on an endpoint of
// the round-trip schema. Other results are not checked.
void checkRoundTrip(kovra::resolvers::GenericResolver& resolver, const kovra::KovraContextResolve& parsed,
                    bool one_answer) {
    if (parsed.status != kovra::ResolverStatus::SUCCESS || parsed.schema_uid != kRoundTripSchema ||
        !parsed.schema_endpoint || !parsed.resolved_path)
        return;
    const std::string& path = *parsed.resolved_path;
    const auto written = resolver.pathFromContext(parsed.context, std::vector<std::string>{*parsed.schema_endpoint},
                                                  std::vector<std::string>{kRoundTripSchema});
    if (one_answer) {
        if (written.status != kovra::ResolverStatus::SUCCESS) roundTripFailed("not one answer", path, written);
        if (written.resolved_path != path) roundTripFailed("another path", path, written);
        if (written.schema_endpoint != parsed.schema_endpoint) roundTripFailed("another endpoint", path, written);
        if (written.used_deprecated_traversal != parsed.used_deprecated_traversal)
            roundTripFailed("another deprecated mark", path, written);
        return;
    }
    if (!hasFlag(written.status, kovra::ResolverStatus::SUCCESS)) roundTripFailed("no answer", path, written);
    if (written.resolved_path == path) return;
    for (const auto& match : written.matches)
        if (match.resolved_path == path) return;
    roundTripFailed("the path is not among the answers", path, written);
}

void describe(std::ostringstream& out, const std::any& value);

// A context as one text, for comparing two of them.
std::string described(const kovra::AnyMap& context) {
    std::ostringstream out;
    describe(out, context);
    return out.str();
}

void describe(std::ostringstream& out, const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) {
        out << 's' << text->size() << ':' << *text;
    } else if (const auto* map = std::any_cast<kovra::AnyMap>(&value)) {
        out << '{';
        for (const auto& [key, entry] : *map) {
            out << 'k' << key.size() << ':' << key << '=';
            describe(out, entry);
        }
        out << '}';
    } else if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        out << '[';
        for (const auto& element : *list) describe(out, element);
        out << ']';
    } else {
        out << '<' << value.type().name() << '>';
    }
}

// The URI back from the context of a URI that resolved on an endpoint of a
// URI schema whose components all write back. A query whose parameters no
// partition takes reads as nothing to write, and is not checked.
void checkUriRoundTrip(kovra::resolvers::GenericResolver& resolver, const kovra::KovraContextResolve& parsed) {
    if (parsed.status != kovra::ResolverStatus::SUCCESS || !parsed.schema_endpoint || !parsed.resolved_path ||
        (parsed.schema_uid != kUriTripSchema && parsed.schema_uid != kUriParamsSchema))
        return;
    const bool params = parsed.schema_uid == kUriParamsSchema;
    if (params && !parsed.context.count("options") && !parsed.context.count("tags")) return;
    const std::string& path = *parsed.resolved_path;
    const std::vector<std::string> schema{*parsed.schema_uid};
    const auto written =
        resolver.pathFromContext(parsed.context, std::vector<std::string>{*parsed.schema_endpoint}, schema);
    if (written.status != kovra::ResolverStatus::SUCCESS || !written.resolved_path)
        roundTripFailed("URI not written", path, written);
    if (!params && written.resolved_path != path) roundTripFailed("another URI", path, written);
    const auto again = resolver.contextFromPath(*written.resolved_path, std::nullopt, schema);
    if (again.status != kovra::ResolverStatus::SUCCESS) roundTripFailed("written URI not read", path, written);
    if (again.schema_endpoint != parsed.schema_endpoint) roundTripFailed("written URI on another endpoint", path, written);
    if (described(again.context) != described(parsed.context))
        roundTripFailed("written URI reads another context", path, written);
    if (again.resolved_path != written.resolved_path) roundTripFailed("written URI resolves otherwise", path, written);
}

}  // namespace

// The resolvers read the search path on their first operation.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string path =
        std::string(KOVRA_SOURCE_DIR) + "/examples/schemas;" + KOVRA_SOURCE_DIR + "/fuzz/schemas";
    setenv("KOVRA_SCHEMA_PATH", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Resolvers resolvers;
    const std::string input(reinterpret_cast<const char*>(data), size);

    Json::Value doc;
    std::istringstream in(input);
    if (Json5::parse(in, doc, nullptr, 100) && (doc.isObject() || doc.isArray())) {
        if (doc.isObject()) {
            const kovra::AnyMap context = contextOf(doc);
            resolvers.plain.pathFromContext(context, std::nullopt, std::nullopt);
            resolvers.deprecated.pathFromContext(context, std::nullopt, std::nullopt, true);
            for (const char* name : kTemplates) resolvers.plain.formatTemplateValue(context, name, std::nullopt);
        } else {
            const kovra::AnyMap context = contextOf(doc[0]);
            const bool children = doc[3].isBool() && doc[3].asBool();
            resolvers.plain.pathFromContext(context, names(doc[1]), names(doc[2]), children);
            resolvers.deprecated.pathFromContext(context, names(doc[1]), names(doc[2]), !children);
        }
        return 0;
    }
    const auto parsed = resolvers.plain.contextFromPath(input, std::nullopt, std::nullopt);
    checkRoundTrip(resolvers.plain, parsed, true);
    checkUriRoundTrip(resolvers.plain, parsed);
    resolvers.deprecated.contextFromPath(input, std::vector<std::string>{"shot", "asset_query", "session"},
                                         std::nullopt);
    checkRoundTrip(resolvers.deprecated,
                   resolvers.deprecated.contextFromPath(input, std::nullopt,
                                                        std::vector<std::string>{kRoundTripSchema}),
                   false);
    resolvers.plain.schemaFromPath(input);
    for (const char* name : kTemplates) resolvers.plain.parseTemplateValue(input, name, std::nullopt, std::nullopt);
    return 0;
}
