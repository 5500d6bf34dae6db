#include <kovra/resolvers/generic_resolver.h>

#include <algorithm>

#include <kovra/resolvers/generic_resolver_impl.h>

namespace kovra::resolvers {

std::vector<std::string> GenericResolver::availableTemplates(
    const std::optional<std::vector<std::string>>& schema) {
    impl->ensureInitialized();
    std::vector<std::string> names;
    for (const auto& info : impl->getMatchingSchemas(schema, std::nullopt)) {
        const auto loaded = impl->loader.loadSchema(info.uid);
        if (!loaded) continue;
        for (const auto& entry : loaded->templates)
            if (std::find(names.begin(), names.end(), entry.first) == names.end())
                names.push_back(entry.first);
    }
    return names;
}

// Rendering and reading single template values are written with
// context-to-path, whose value flattening and format rules they share; until
// then they find nothing.
AnyMap GenericResolver::parseTemplateValue(const std::string&, const std::string&,
                                           const std::optional<AnyMap>&,
                                           const std::optional<std::vector<std::string>>&) {
    impl->ensureInitialized();
    return {};
}

std::string GenericResolver::formatTemplateValue(const AnyMap&, const std::string&,
                                                 const std::optional<std::vector<std::string>>&) {
    impl->ensureInitialized();
    return {};
}

}  // namespace kovra::resolvers
