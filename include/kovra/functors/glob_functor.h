#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>

namespace kovra::functors {

// Names of entries of the context's parent directory matched by wildcard
// patterns (case-insensitive, '*' and '?'). Listings are cached for the
// instance's life, per directory and pattern; a listing that failed is not
// cached. Not synchronised: one thread at a time.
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
    std::vector<std::string> cachedGlobFiles(const std::string& directory,
                                             const std::string& pattern);

    // Key: directory, NUL, pattern, byte for byte.
    std::unordered_map<std::string, std::vector<std::string>> cache_;
};

}  // namespace kovra::functors
