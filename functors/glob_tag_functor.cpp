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

glob_tag::VersionPattern& GlobTagFunctor::versionPattern(const std::string& text) {
    // Patterns come from schemas and their tag configuration: a handful. A
    // caller that makes up new ones on every call only costs compilations.
    constexpr std::size_t kMaxKept = 64;
    if (auto found = version_patterns_.find(text); found != version_patterns_.end()) return found->second;
    if (version_patterns_.size() >= kMaxKept) version_patterns_.clear();
    return version_patterns_.emplace(text, glob_tag::VersionPattern(text)).first->second;
}

}  // namespace kovra::functors
