#pragma once

#include <map>
#include <optional>
#include <regex>

#include <kovra/regex/bounded_regex.h>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_records.h>

namespace kovra::core {

// The regular-expression tests of one schema's metadata, compiled once: its
// path pattern (searched in a path; a leading "(?i)" makes it
// case-insensitive) and the text expectations of its context filters (each
// matched against the whole context value). Inputs of any length are safe.
class KOVRA_API SchemaMatchTests {
public:
    SchemaMatchTests() = default;
    explicit SchemaMatchTests(const KovraSchemaInfo& info);

    // True without a path pattern; false when the pattern does not compile.
    bool fitsPathPattern(const std::string& path) const;
    // At least one filter map must pass; a schema without filters fits no context.
    bool fitsContext(const AnyMap& context) const;

private:
    struct Expectation {
        std::string key;
        // Set when the expected value is a text; compiled unless it is no
        // valid expression, in which case the text is compared as it is.
        std::optional<std::string> text;
        std::optional<BoundedRegex> expression;
    };

    // The schema's uid, for the warning when a match is given up on.
    std::string uid;
    bool has_path_pattern = false;
    std::optional<BoundedRegex> path_pattern;
    std::vector<std::vector<Expectation>> filters;
};

// The schemas of a metadata table (uid to metadata) that fit a request, best
// candidates first: longer root_path, then longer uid. An absent argument
// switches its test off; a present one, even empty, switches it on. The uid
// pattern is a case-insensitive glob; a root is judged by the schema's
// segmenter from the registry (a URI root that names a host or folders, by
// the built-in URI segmenter, also by them: URISegmenter::liesUnderRoot). A schema that names a segmenter the registry
// does not have, or that has a root and names none, fits no path.
KOVRA_API std::vector<KovraSchemaInfo> matchSchemas(
    Registry& registry, const std::map<std::string, KovraSchemaInfo>& infos,
    const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
    const std::optional<AnyMap>& context);

// The same with the tests of each uid compiled beforehand; a uid missing from
// tests has its tests compiled for this call.
KOVRA_API std::vector<KovraSchemaInfo> matchSchemas(
    Registry& registry, const std::map<std::string, KovraSchemaInfo>& infos,
    const std::map<std::string, SchemaMatchTests>& tests,
    const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
    const std::optional<AnyMap>& context);

// The same selection and order, as pointers into `infos`.
KOVRA_API std::vector<const KovraSchemaInfo*> matchSchemaEntries(
    Registry& registry, const std::map<std::string, KovraSchemaInfo>& infos,
    const std::map<std::string, SchemaMatchTests>& tests,
    const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
    const std::optional<AnyMap>& context);

}  // namespace kovra::core
