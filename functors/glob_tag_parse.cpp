/*
 * Resolves a tag pattern to the newest member of the family of names it matches under the
 * context's parent, and fills the requested outputs from that member. The listing comes first and
 * any listing failure or empty result ends the parse. Each member then gets a version number read
 * through the configured version pattern, and the highest wins. Each output takes, by its
 * normalized kind, that version, the chosen member's tag markers, the first of them, or the chosen
 * name.
 */
#include <kovra/functors/glob_tag_functor.h>

#include <kovra/functors/glob_tag_files.h>
#include <kovra/functors/input_text.h>

#include "functor_results.h"

namespace kovra::functors {
namespace {

using detail::parseFailure;

// A capture that is no number may still hold one ('v5'), and failing that
// the whole name may.
int memberVersion(const glob_tag::FamilyMember& member, const glob_tag::VersionPattern& versions) {
    // Without a usable capture the version can only come from the whole name.
    if (!member.capture || member.capture->empty()) return versions.extract(member.name);
    // A capture that starts with digits ("12") gives its number directly; otherwise -1 moves on to
    // the pattern over the capture, then over the name, and stays -1 if all three fail.
    int version = glob_tag::parseLeadingInt(*member.capture).value_or(-1);
    if (version < 0) version = versions.extract(*member.capture);
    if (version < 0) version = versions.extract(member.name);
    return version;
}

}  // namespace

ParseResult GlobTagFunctor::parse(const std::vector<InputValue>& inputs,
                                  const std::vector<FunctorOutput>& outputs,
                                  const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No pattern provided");
    const glob_tag::TagPattern pattern(inputToString(inputs[0]));
    const TagConfig config = getConfig(context);

    const glob_tag::FamilyListing listing = glob_tag::listFamily(context.parent, pattern);
    // A partial family could hide the newest member.
    if (listing.failure) return parseFailure(glob_tag::gatheringFailure(pattern.pattern(), *listing.failure));
    if (listing.members.empty()) return parseFailure("No matches for pattern: " + pattern.pattern());

    const glob_tag::VersionPattern& versions = versionPattern(config.version_pattern);
    // Starting at -1 with the first member chosen means a family where no member yields a version
    // still resolves, to its first member with version -1.
    int best = -1;
    const glob_tag::FamilyMember* chosen = &listing.members.front();
    // A regex_error raised while versions are extracted becomes a parse failure naming the
    // configured pattern.
    try {
        for (const auto& member : listing.members) {
            const int version = memberVersion(member, versions);
            // Strict comparison keeps the earliest member on a tie.
            if (version > best) {
                best = version;
                chosen = &member;
            }
        }
    } catch (const std::regex_error& error) {
        return parseFailure(glob_tag::invalidVersionPattern(config.version_pattern, error));
    }
    const std::vector<std::string> tags = glob_tag::tagMarkers(listing.marker_names, chosen->name);

    ParseResult result;
    for (const auto& output : outputs) {
        const std::string kind = glob_tag::normalizeOutputKind(output);
        ResolvedValue value;
        if (kind == "version") {
            value.value = best;
        } else if (kind == "tags") {
            value.value = std::vector<std::any>(tags.begin(), tags.end());
        } else if (kind == "tag") {
            value.value = tags.empty() ? std::string() : tags.front();
        } else {
            value.value = chosen->name;
            // Any other kind gives the chosen name, marked ambiguous whenever more than one member
            // matched.
            value.is_ambiguous = listing.members.size() > 1;
        }
        // Outputs sharing a name overwrite each other, so the last one wins.
        result.outputs.insert_or_assign(output.name, std::move(value));
    }
    result.success = true;
    result.message = "Success";
    return result;
}

}  // namespace kovra::functors
