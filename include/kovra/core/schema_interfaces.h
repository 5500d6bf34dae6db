/*
 * Declares the two abstract interfaces through which schemas are found and applied. ILoader gives
 * KovraSchemaInfo metadata and shared KovraSchema trees by uid. IResolver maps a path to a
 * KovraContextResolve and a context to a KovraPathResolve, each call taking optional endpoint and
 * schema lists.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/schema_records.h>

namespace kovra {

class KOVRA_API ILoader {
public:
    ILoader() = default;
    // Virtual, so a loader held through an ILoader pointer is destroyed as its derived type.
    virtual ~ILoader() {}
    virtual void preload() = 0;
    virtual std::vector<KovraSchemaInfo> match(const std::optional<std::string>& uid_pattern,
                                               const std::optional<std::string>& path,
                                               const std::optional<AnyMap>& context) const = 0;
    virtual KovraSchemaInfo loadInfo(const std::string& uid) const = 0;
    // Non-const, unlike loadInfo and match, so an implementation may change its own state while
    // loading a tree.
    virtual std::shared_ptr<KovraSchema> loadSchema(const std::string& uid) = 0;
    virtual std::vector<std::string> availableSchema() const = 0;
};

class KOVRA_API IResolver {
public:
    IResolver() = default;
    IResolver(const IResolver&) = default;
    IResolver& operator=(const IResolver&) = default;
    // Virtual, so a resolver held through an IResolver pointer is destroyed as its derived type.
    virtual ~IResolver() {}
    virtual KovraContextResolve contextFromPath(
        const std::string& path, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual KovraPathResolve pathFromContext(
        const AnyMap& context, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::vector<std::string> availableTemplates(
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual AnyMap parseTemplateValue(const std::string& value, const std::string& template_name,
                                      const std::optional<AnyMap>& context,
                                      const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::string formatTemplateValue(
        const AnyMap& context, const std::string& template_name,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::optional<std::string> schemaFromPath(const std::string& path) = 0;
};

}  // namespace kovra
