#include <kovra/functors/glob_tag_functor.h>

#include <map>
#include <mutex>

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

const glob_tag::VersionPattern& GlobTagFunctor::versionPattern(const std::string& text) {
    // Patterns come from schemas and their tag configuration: a handful. A
    // caller that makes up new ones on every call only costs compilations.
    // Kept per thread rather than in the functor, whose instance the
    // registry hands to every caller.
    constexpr std::size_t kMaxKept = 64;
    thread_local std::map<std::string, glob_tag::VersionPattern> kept;
    if (auto found = kept.find(text); found != kept.end()) return found->second;
    if (kept.size() >= kMaxKept) kept.clear();
    // Compiling a pattern fills libstdc++'s character tables of the global
    // locale as it reads it, so two threads compiling at once would write
    // them together: one compiles at a time. The lock is never destroyed: a
    // thread may be in a call while the program exits.
    static std::mutex& compiling = *new std::mutex;
    std::lock_guard<std::mutex> lock(compiling);
    return kept.emplace(text, glob_tag::VersionPattern(text)).first->second;
}

}  // namespace kovra::functors
