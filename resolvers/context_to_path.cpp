#include <kovra/resolvers/generic_resolver.h>

#include <kovra/resolvers/generic_resolver_impl.h>

namespace kovra::resolvers {

KovraPathResolve GenericResolver::pathFromContext(
    const AnyMap& context, const std::optional<std::vector<std::string>>& endpoint,
    const std::optional<std::vector<std::string>>& schema) {
    return pathFromContext(context, endpoint, schema, false);
}

// Writing paths from contexts is written with context-to-path; until then no
// schema yields a path and the result stays empty.
KovraPathResolve GenericResolver::pathFromContext(const AnyMap&,
                                                  const std::optional<std::vector<std::string>>&,
                                                  const std::optional<std::vector<std::string>>&,
                                                  bool) {
    impl->ensureInitialized();
    return {};
}

}  // namespace kovra::resolvers
