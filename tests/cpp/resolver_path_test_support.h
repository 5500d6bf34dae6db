#pragma once

// Helpers of the context-to-path and template tests: format rules built in
// code, contexts from dotted keys, a functor with several candidate texts, and
// schema files on KOVRA_SCHEMA_PATH for end-to-end cases.

#include <any>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/nested_dict.h>
#include <kovra/core/records.h>
#include <kovra/core/registry.h>
#include <kovra/core/string_utils.h>
#include <kovra/resolvers/generic_resolver.h>

#include "resolver_test_support.h"

namespace path_test {

using namespace resolver_test;
using kovra::PlaceholderValue;
using Endpoints = std::optional<std::vector<std::string>>;

inline kovra::KovraParseOptions includingDeprecated() {
    kovra::KovraParseOptions options;
    options.include_deprecated = true;
    return options;
}

inline AnyMap formatRule(std::vector<std::string> expressions) {
    AnyMap rule;
    rule["expressions"] = std::move(expressions);
    rule["when"] = std::any();
    return rule;
}

// A rule rendered only when every key is present (exists true) or absent.
inline AnyMap whenRule(std::vector<std::string> expressions, std::vector<std::string> keys,
                       std::optional<bool> exists = std::nullopt) {
    AnyMap rule = formatRule(std::move(expressions));
    AnyMap when{{"keys", std::move(keys)}};
    if (exists) when["exists"] = *exists;
    rule["when"] = std::move(when);
    return rule;
}

inline SegmentPtr withFormat(SegmentPtr segment, std::vector<std::string> expressions) {
    segment->format.push_back(formatRule(std::move(expressions)));
    return segment;
}

inline SegmentPtr withFormat(const Seg& segment, std::vector<std::string> expressions) {
    return withFormat(segment.ptr(), std::move(expressions));
}

// A context from dotted keys and values.
inline AnyMap ctx(std::initializer_list<std::pair<std::string, std::any>> entries) {
    AnyMap result;
    for (const auto& [key, value] : entries) kovra::core::setNestedValue(result, key, value);
    return result;
}

// "k.k.k..." of `parts` parts.
inline std::string dotted(std::size_t parts) {
    std::string key = "k";
    for (std::size_t n = 1; n < parts; ++n) key += ".k";
    return key;
}

inline std::vector<std::string> paths(const std::vector<kovra::KovraResolveMatch>& matches) {
    std::vector<std::string> result;
    for (const auto& match : matches) result.push_back(match.resolved_path.value_or("<none>"));
    return result;
}

// The status of reading a path with no filters.
inline kovra::ResolverStatus readStatus(kovra::resolvers::GenericResolver& r, const std::string& path) {
    return r.contextFromPath(path, std::nullopt, std::nullopt).status;
}
inline kovra::ResolverStatus readStatus(kovra::resolvers::GenericResolver&& r, const std::string& path) {
    return readStatus(r, path);
}

// Formats to every '|'-separated piece of its first input, as candidates;
// "boom" throws.
class CandidatesFunctor : public kovra::IFunctor {
public:
    kovra::ParseResult parse(const std::vector<kovra::InputValue>&,
                             const std::vector<kovra::FunctorOutput>&,
                             const kovra::FunctorContext&) override {
        return {};
    }
    kovra::FormatResult format(const std::vector<kovra::InputValue>& inputs,
                               const kovra::FunctorContext&) override {
        kovra::FormatResult result;
        const std::string text = inputs.empty() ? "" : std::get<std::string>(inputs.front());
        if (text == "boom") throw std::runtime_error("candidates exploded");
        result.matches = kovra::core::splitString(text, '|');
        result.success = !result.matches.empty();
        if (result.success) result.output = result.matches.front();
        if (result.matches.size() == 1) result.matches.clear();
        return result;
    }
};

inline void registerCandidates(kovra::core::Registry& registry) {
    kovra::KovraFunctorInfo info;
    info.uid = "tests.CandidatesFunctor";
    info.name = "candidates";
    info.module = "tests";
    registry.registerFunctor(info, [] { return std::make_shared<CandidatesFunctor>(); });
}

// Schema files in a temporary folder on KOVRA_SCHEMA_PATH, and resolvers on a
// registry of the test's own.
class SchemaFilesTest : public ::testing::Test {
protected:
    SchemaFilesTest() : env("KOVRA_SCHEMA_PATH", dir.str()) {}

    void schema(const std::string& uid, const std::string& body, const std::string& root = "/r",
                const std::string& segmenter = "FilesystemSegmenter") {
        dir.write(uid + ".kovra", "{ uid: '" + uid + "', root_path: '" + root + "', segmenter: '" +
                                      segmenter + "', " + body + " }");
    }

    kovra::resolvers::GenericResolver resolver(kovra::KovraParseOptions options = {},
                                               const std::string& filter = "") {
        return kovra::resolvers::GenericResolver(options, filter, registry_name);
    }

    kovra::KovraPathResolve write(const AnyMap& values, const Endpoints& endpoint = std::nullopt,
                                  bool include_children = false,
                                  kovra::KovraParseOptions options = {}) {
        auto r = resolver(options);
        return r.pathFromContext(values, endpoint, std::nullopt, include_children);
    }

    TempDir dir;
    ScopedEnv env;
    std::string registry_name = uniqueRegistryName("path");
};

}  // namespace path_test
