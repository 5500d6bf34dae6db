#pragma once

#include <map>
#include <string>
#include <vector>

#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>
#include <kovra/functors/glob_tag_files.h>

namespace kovra::functors {

// Families of versioned files in the context's parent directory, named by a
// pattern holding "%TAG%" ('shot010_v%TAG%.exr'); files carry tags through
// marker entries ('.shot010_v002.approved'). parse reports the newest
// member's name, version and tags; format renders a version into the pattern
// or picks a member by "latest", "next" or a tag. The directory is read anew
// on every call; an error while reading it fails the call, but an entry whose
// status cannot be read is passed over, and a digit selector reads nothing.
// Holds no mutable state: concurrent calls on one instance are safe (version
// patterns are kept compiled per thread).
class KOVRA_API GlobTagFunctor : public IFunctor {
public:
    struct TagConfig {
        std::map<std::string, std::string> tag_map;
        // ECMAScript; the first group holds the version digits.
        std::string version_pattern = "v(\\d+)";
        std::string separator = "_";
    };

    GlobTagFunctor() = default;
    ~GlobTagFunctor() override = default;

    // Input: the pattern. Each output gets the kind of value its options or
    // name ask for: "version", "tags", "tag" or "name".
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    // Inputs: the pattern, an optional selector (digits, "latest", "next" or
    // a tag) and an optional digit count for rendered numbers.
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;

private:
    // The defaults overlaid by the "tag_config" variable.
    TagConfig getConfig(const FunctorContext& context);
    // The version pattern of that text, compiled on this thread's first use
    // and kept for its next calls.
    static const glob_tag::VersionPattern& versionPattern(const std::string& text);

    TagConfig config_;
};

}  // namespace kovra::functors
