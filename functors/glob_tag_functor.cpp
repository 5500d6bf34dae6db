#include <kovra/functors/glob_tag_functor.h>

namespace kovra::functors {

GlobTagFunctor::TagConfig GlobTagFunctor::getConfig(const FunctorContext& context) {
    TagConfig config = config_;
    const auto found = context.variables.find("tag_config");
    if (found == context.variables.end()) return config;
    const auto* overrides = std::any_cast<AnyMap>(&found->second);
    if (!overrides) return config;
    if (const auto it = overrides->find("separator"); it != overrides->end())
        if (const auto* text = std::any_cast<std::string>(&it->second)) config.separator = *text;
    if (const auto it = overrides->find("version_pattern"); it != overrides->end())
        if (const auto* text = std::any_cast<std::string>(&it->second)) config.version_pattern = *text;
    return config;
}

}  // namespace kovra::functors
