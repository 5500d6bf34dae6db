/*
 * A resolver for one fixed folder layout, written out by hand with regular expressions and kovra's
 * result records. contextFromPath splits the path below the root and matches each component in a
 * set order against its own pattern: project, kind, then sequence and shot for shots or asset
 * type, asset and lod otherwise, then task, version and an optional file. Each match adds values
 * to the context and extends the endpoint name and dotted endpoint path. pathFromContext goes the
 * other way, looking each value up once and appending the components to one string. Both return
 * status ERROR unless every step succeeds.
 */
#include "handwritten_resolver.h"

#include <cctype>

#include <kovra/core/string_utils.h>

namespace kovra_bench {
namespace {

using kovra::AnyMap;

// Segment patterns match without regard to case, as kovra's do by default.
std::regex pattern(const char* text) {
    // icase applies to every pattern, so "SHOTS" or "SQ010" match as well as lower case.
    return std::regex(text, std::regex::ECMAScript | std::regex::icase);
}

// Returns the map under `key`, creating it when absent and replacing any value that is not a map.
// Calling it twice for "shot" yields the same map, so the sequence stored first survives.
AnyMap& section(AnyMap& context, const char* key) {
    std::any& slot = context[key];
    if (auto* map = std::any_cast<AnyMap>(&slot)) return *map;
    slot = AnyMap();
    return *std::any_cast<AnyMap>(&slot);
}

// The components below the root, or nothing when the path is not under it.
bool splitBelowRoot(const std::string& path, const std::string& root, std::vector<std::string>& parts) {
    // Needs the root, a '/', and at least one more character. With root "/r", "/r/a/b" gives "a"
    // and "b", and "/r/" fails on length. A trailing slash, as in "/r/a/", adds an empty last
    // part, which no pattern matches.
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    std::size_t begin = root.size() + 1;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        parts.emplace_back(path, begin, end - begin);
        begin = end + 1;
    }
    return true;
}

// heroRobot: family "hero", variant "robot".
void splitCamelCase(const std::string& name, AnyMap& asset) {
    // cut starts at 1, so the first character always belongs to the family, even when it is upper
    // case. A name with no later capital gets a family and no variant.
    std::size_t cut = 1;
    while (cut < name.size() && !std::isupper(static_cast<unsigned char>(name[cut]))) ++cut;
    asset["family"] = kovra::core::toLower(name.substr(0, cut));
    if (cut < name.size()) asset["variant"] = kovra::core::toLower(name.substr(cut));
}

const AnyMap* sectionOf(const AnyMap& context, const char* key) {
    auto found = context.find(key);
    // The pointer form of any_cast yields null when the value is not an AnyMap, so a value of the
    // wrong type reads as missing.
    return found == context.end() ? nullptr : std::any_cast<AnyMap>(&found->second);
}

const std::string* textOf(const AnyMap* section, const char* key) {
    if (!section) return nullptr;
    auto found = section->find(key);
    return found == section->end() ? nullptr : std::any_cast<std::string>(&found->second);
}

// Only an int exactly is found; a number stored as another type reads as missing.
const int* numberOf(const AnyMap* section, const char* key) {
    if (!section) return nullptr;
    auto found = section->find(key);
    return found == section->end() ? nullptr : std::any_cast<int>(&found->second);
}

}  // namespace

HandwrittenResolver::HandwrittenResolver(std::string uid, std::string root)
    : uid_(std::move(uid)),
      root_(std::move(root)),
      project_(pattern("[a-z][a-z0-9]*")),
      kind_(pattern("(shots|assets)")),
      sequence_(pattern("sq(\\d{3})")),
      shot_(pattern("sh(\\d{4})")),
      task_(pattern("[a-z]+")),
      version_(pattern("v(\\d{3})")),
      shot_file_(pattern("[a-z0-9]+_sq\\d{3}_sh\\d{4}_([a-z]+)_v(\\d{3})\\.([a-z0-9]+)")),
      asset_type_(pattern("(character|prop|environment)")),
      asset_(pattern("[a-z]+(?:[A-Z][a-z0-9]*)*")),
      lod_(pattern("lod(\\d)")),
      asset_file_(pattern("[a-z0-9]+_lod\\d_[a-z]+_v(\\d{3})\\.([a-z0-9]+)")) {}

kovra::KovraContextResolve HandwrittenResolver::contextFromPath(const std::string& path) const {
    kovra::KovraContextResolve result;
    result.source_path = path;
    result.status = kovra::ResolverStatus::ERROR;

    std::vector<std::string> parts;
    // A path needs at least project and kind below the root to be tried at all.
    if (!splitBelowRoot(path, root_, parts) || parts.size() < 2) return result;

    AnyMap context;
    std::smatch m;
    std::string endpoint;
    std::string endpoint_path;
    // Every step matches into the shared `m`, so `m` holds only the latest step's captures and is
    // read right after that step. The endpoint changes only on steps that name one, so the last
    // named step wins. A shot path ending at its version gives "shot_version" and
    // "project.kind.sequence.shot.task.version".
    auto step = [&](const std::regex& re, std::size_t index, const char* name, const char* endpoint_name) {
        if (index >= parts.size() || !std::regex_match(parts[index], m, re)) return false;
        if (!endpoint_path.empty()) endpoint_path += '.';
        endpoint_path += name;
        if (endpoint_name) endpoint = endpoint_name;
        return true;
    };
    auto done = [&](std::size_t index) { return index == parts.size(); };

    if (!step(project_, 0, "project", "project")) return result;
    AnyMap& project = section(context, "project");
    project["name"] = parts[0];
    project["code"] = kovra::core::toUpper(parts[0]);

    if (!step(kind_, 1, "kind", nullptr)) return result;
    // The kind is stored as written, which keeps its case for the way back. The branch below
    // compares a lower-cased copy because the pattern accepts any case.
    context["kind"] = parts[1];
    const std::string kind = kovra::core::toLower(parts[1]);

    std::size_t i = 2;
    if (kind == "shots") {
        if (!step(sequence_, i, "sequence", nullptr)) return result;
        section(context, "shot")["sequence"] = parts[i++];
        if (!step(shot_, i, "shot", "shot")) return result;
        AnyMap& shot = section(context, "shot");
        shot["name"] = parts[i];
        // The pattern guarantees four digits, so stoi cannot fail here: "sh0420" gives 420.
        shot["number"] = std::stoi(m[1].str());
        ++i;
    } else {
        if (!step(asset_type_, i, "asset_type", nullptr)) return result;
        section(context, "asset")["type"] = m[1].str();
        ++i;
        if (!step(asset_, i, "asset", "asset")) return result;
        AnyMap& asset = section(context, "asset");
        asset["name"] = parts[i];
        splitCamelCase(parts[i], asset);
        ++i;
        if (!step(lod_, i, "lod", nullptr)) return result;
        section(context, "asset")["lod"] = std::stoi(m[1].str());
        ++i;
    }
    if (!step(task_, i, "task", nullptr)) return result;
    AnyMap& task = section(context, "task");
    task["name"] = parts[i];
    task["label"] = kovra::core::toTitle(parts[i]);
    ++i;
    const bool shots = kind == "shots";
    if (!step(version_, i, "version", shots ? "shot_version" : "asset_version")) return result;
    section(context, "publish")["version"] = std::stoi(m[1].str());
    ++i;
    // The file component is optional: a path that ends at the version resolves on the version
    // endpoint.
    if (!done(i)) {
        AnyMap file;
        if (shots) {
            if (!step(shot_file_, i, "file", "shot_file")) return result;
            file["variant"] = m[1].str();
            file["version"] = std::stoi(m[2].str());
            file["extension"] = m[3].str();
        } else {
            if (!step(asset_file_, i, "file", "asset_file")) return result;
            file["version"] = std::stoi(m[1].str());
            file["extension"] = m[2].str();
        }
        context["file"] = std::move(file);
        ++i;
    }
    // Anything left after the file fails the whole path.
    if (!done(i)) return result;

    result.status = kovra::ResolverStatus::SUCCESS;
    result.resolved_path = path;
    result.context = std::move(context);
    result.schema_uid = uid_;
    result.schema_endpoint = endpoint;
    result.schema_endpoint_path = endpoint_path;
    return result;
}

}  // namespace kovra_bench

namespace kovra_bench {
namespace {

// The decimal text of `number`, padded on the left with '0' to `width`
// characters as kovra's "{key:03d}" does (the fill goes before a minus sign).
void appendNumber(std::string& out, int number, std::size_t width = 0) {
    // Digits are collected in reverse and emitted back to front. Twelve slots cover the ten digits
    // of any int.
    char digits[12];
    std::size_t count = 0;
    // Unsigned negation gives the magnitude even for the most negative int.
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Examples: 7 with width 3 gives "007", 1234 gives "1234", and -5 gives "0-5", since the fill
    // counts the sign and goes before it.
    const std::size_t length = count + (number < 0 ? 1 : 0);
    if (length < width) out.append(width - length, '0');
    if (number < 0) out += '-';
    while (count > 0) out += digits[--count];
}

// `lower` must already be lower case. Both strings have to end at the same index, so a prefix does
// not count as equal.
bool equalsIgnoringCase(const std::string& text, const char* lower) {
    std::size_t i = 0;
    for (; i < text.size() && lower[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return i == text.size() && !lower[i];
}

}  // namespace

// One pass: every value looked up once, the path appended to one string.
kovra::KovraPathResolve HandwrittenResolver::pathFromContext(const AnyMap& context,
                                                            const std::string& endpoint) const {
    kovra::KovraPathResolve result;
    result.status = kovra::ResolverStatus::ERROR;
    result.context = context;

    const AnyMap* project = sectionOf(context, "project");
    const AnyMap* task = sectionOf(context, "task");
    const AnyMap* publish = sectionOf(context, "publish");
    const std::string* project_name = textOf(project, "name");
    const std::string* task_name = textOf(task, "name");
    const int* version = numberOf(publish, "version");
    auto kind_entry = context.find("kind");
    const std::string* kind = kind_entry == context.end() ? nullptr : std::any_cast<std::string>(&kind_entry->second);
    // Each required value has to be present and of the expected type, otherwise the result stays
    // ERROR.
    if (!project_name || !kind || !task_name || !version) return result;

    // Only the two endpoints of the context's kind are accepted. For example, kind "Shots" with
    // endpoint "asset_file" sets no file and fails the version check.
    const bool shots = equalsIgnoringCase(*kind, "shots");
    const bool with_file = endpoint == (shots ? "shot_file" : "asset_file");
    if (!with_file && endpoint != (shots ? "shot_version" : "asset_version")) return result;

    // Without a file, `file` is null, and textOf and numberOf return null for it, so these lookups
    // need no guard.
    const AnyMap* file = with_file ? sectionOf(context, "file") : nullptr;
    const int* file_version = numberOf(file, "version");
    const std::string* extension = textOf(file, "extension");
    if (with_file && (!file_version || !extension)) return result;

    std::string path;
    path.reserve(root_.size() + 160);
    path += root_;
    path += '/';
    path += *project_name;
    path += '/';
    // The kind is written as stored, so a path read back with "Shots" comes out the same.
    path += *kind;
    const char* endpoint_path;
    if (shots) {
        const AnyMap* shot = sectionOf(context, "shot");
        const std::string* sequence = textOf(shot, "sequence");
        const std::string* shot_name = textOf(shot, "name");
        const std::string* variant = textOf(file, "variant");
        // The variant is required only when the file name is written.
        if (!sequence || !shot_name || (with_file && !variant)) return result;
        path += '/';
        path += *sequence;
        path += '/';
        path += *shot_name;
        path += '/';
        path += *task_name;
        path += "/v";
        // Versions are padded to three digits to mirror the v\d{3} pattern: 7 gives "v007".
        appendNumber(path, *version, 3);
        if (with_file) {
            path += '/';
            // The file name repeats the project, sequence and shot components, as the shot file
            // pattern expects.
            path += *project_name;
            path += '_';
            path += *sequence;
            path += '_';
            path += *shot_name;
            path += '_';
            path += *variant;
            path += "_v";
            appendNumber(path, *file_version, 3);
            path += '.';
            path += *extension;
        }
        endpoint_path = with_file ? "project.kind.sequence.shot.task.version.file"
                                  : "project.kind.sequence.shot.task.version";
    } else {
        const AnyMap* asset = sectionOf(context, "asset");
        const std::string* type = textOf(asset, "type");
        const std::string* asset_name = textOf(asset, "name");
        const int* lod = numberOf(asset, "lod");
        if (!type || !asset_name || !lod) return result;
        path += '/';
        path += *type;
        path += '/';
        path += *asset_name;
        path += "/lod";
        // The lod is written unpadded, matching the single digit of lod(\d).
        appendNumber(path, *lod);
        path += '/';
        path += *task_name;
        path += "/v";
        appendNumber(path, *version, 3);
        if (with_file) {
            path += '/';
            path += *asset_name;
            path += "_lod";
            appendNumber(path, *lod);
            path += '_';
            path += *task_name;
            path += "_v";
            appendNumber(path, *file_version, 3);
            path += '.';
            path += *extension;
        }
        endpoint_path = with_file ? "project.kind.asset_type.asset.lod.task.version.file"
                                  : "project.kind.asset_type.asset.lod.task.version";
    }

    // The single match carries the same path, uid and endpoint as the result itself, plus a copy
    // of the context.
    kovra::KovraResolveMatch match;
    match.status = kovra::ResolverStatus::SUCCESS;
    match.resolved_path = path;
    match.context = context;
    match.schema_uid = uid_;
    match.schema_endpoint = endpoint;
    match.schema_endpoint_path = endpoint_path;

    result.status = kovra::ResolverStatus::SUCCESS;
    result.resolved_path = std::move(path);
    result.schema_uid = uid_;
    result.schema_endpoint = endpoint;
    result.schema_endpoint_path = endpoint_path;
    result.matches.push_back(std::move(match));
    return result;
}

}  // namespace kovra_bench
