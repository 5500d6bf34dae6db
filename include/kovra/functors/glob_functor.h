#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::functors {

// Names of entries of the context's parent directory matched by wildcard
// patterns (case-insensitive, '*' and '?'). Listings are cached for the
// instance's life, per directory and pattern; a listing that failed is not
// cached. The registry hands one instance to every caller, so the cache is
// safe to use from several threads at once: a listing is made with no lock
// held and, once stored, never changes.
class KOVRA_API GlobFunctor : public IFunctor {
public:
    GlobFunctor() = default;
    ~GlobFunctor() override = default;

    // Every output gets the first name in byte order, ambiguous when more
    // than one matched.
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    // All inputs but the last are patterns when there are two or more; the
    // last then is the fallback text, and its truth whether to use it.
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;

private:
    using Names = std::shared_ptr<const std::vector<std::string>>;

    Names cachedGlobFiles(const std::string& directory, const std::string& pattern);

    // Key: directory, NUL, pattern, byte for byte.
    std::unordered_map<std::string, Names> cache_;
    std::shared_mutex cache_mutex_;
};

}  // namespace kovra::functors
