#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/schema_interfaces.h>
#include <kovra/core/schema_records.h>

namespace kovra::resolvers {

// Turns paths and URIs into the context their schema encodes, and contexts
// back into paths. Cheap to construct: the schema files are read on the first
// operation. Several threads may call one resolver at once, and their calls
// run at once: a warm call takes no lock.
class KOVRA_API GenericResolver : public IResolver {
public:
    // Defined in <kovra/resolvers/generic_resolver_impl.h>.
    struct Impl;

    // `schema` is the default uid pattern of the operations ("" for none);
    // `config_id` names the registry the resolver works with.
    explicit GenericResolver(const KovraParseOptions& options = KovraParseOptions(),
                             const std::string& schema = "",
                             const std::string& config_id = "default");
    GenericResolver(GenericResolver&& other) noexcept;
    GenericResolver& operator=(GenericResolver&& other) noexcept;
    GenericResolver(const GenericResolver&) = delete;
    GenericResolver& operator=(const GenericResolver&) = delete;
    ~GenericResolver() override;

    KovraContextResolve contextFromPath(
        const std::string& path, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) override;
    KovraPathResolve pathFromContext(
        const AnyMap& context, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) override;
    KovraPathResolve pathFromContext(const AnyMap& context,
                                     const std::optional<std::vector<std::string>>& endpoint,
                                     const std::optional<std::vector<std::string>>& schema,
                                     bool include_children);
    std::vector<std::string> availableTemplates(
        const std::optional<std::vector<std::string>>& schema) override;
    AnyMap parseTemplateValue(const std::string& value, const std::string& template_name,
                              const std::optional<AnyMap>& context,
                              const std::optional<std::vector<std::string>>& schema) override;
    std::string formatTemplateValue(const AnyMap& context, const std::string& template_name,
                                    const std::optional<std::vector<std::string>>& schema) override;
    std::optional<std::string> schemaFromPath(const std::string& path) override;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace kovra::resolvers
