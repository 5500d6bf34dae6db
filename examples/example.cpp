// Resolves production paths into context with the schemas in examples/schemas.
//
//   KOVRA_SCHEMA_PATH=examples/schemas kovra_example [path ...]
//
// Without arguments it resolves a handful of sample paths. For each path it
// prints the status, the schema, the endpoint and the context as JSON.
//
// Then it goes the other way: each context found is written back to a path
// with pathFromContext (same endpoint), and one shot that exists in both the
// current and the deprecated layout shows an ambiguous answer.
#include <kovra/kovra.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Used only when the command line gives no paths; main copies this list whole, so the report
// follows this order.
const std::vector<std::string> kSamplePaths = {
    "/mnt/prod/demo",
    "/mnt/prod/demo/shots/sq010/sh0040",
    "/mnt/prod/demo/shots/sq010/sh0040/comp/demo_sq010_sh0040_main_v003.exr",
    "/mnt/prod/demo/assets/character/heroRobot/model/heroRobot_model_v012.abc",
    "/mnt/prod/demo/SQ020_SH0100",
    "/mnt/prod/demo/SQ020_SH0100/comp/notes.txt",
    "/mnt/prod/demo/props",
    "/srv/elsewhere/file.txt",
};

// Writes a context value as JSON, nested maps indented by two spaces.
void writeJson(std::ostream& out, const std::any& value, int depth);

void writeText(std::ostream& out, const std::string& text) {
    out << '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20) {
            const char* hex = "0123456789abcdef";
            out << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else {
            out << c;
        }
    }
    out << '"';
}

// Entries sit two spaces deeper than depth, and the closing brace sits at depth's own indent. With
// depth 1, as main passes, keys get four spaces and the brace two. An empty map prints {} on one
// line. std::next decides the comma, so the last entry has none.
void writeJson(std::ostream& out, const kovra::AnyMap& map, int depth) {
    if (map.empty()) {
        out << "{}";
        return;
    }
    const std::string indent(2 * (depth + 1), ' ');
    out << "{\n";
    for (auto it = map.begin(); it != map.end(); ++it) {
        out << indent;
        writeText(out, it->first);
        out << ": ";
        writeJson(out, it->second, depth + 1);
        out << (std::next(it) == map.end() ? "\n" : ",\n");
    }
    out << std::string(2 * depth, ' ') << "}";
}

// Each element is wrapped in std::any so that the std::any overload picks its type. Lists stay on
// one line at the same depth, so a map inside a list indents from the list's depth.
template <class List>
void writeList(std::ostream& out, const List& list, int depth) {
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out << ", ";
        writeJson(out, std::any(list[i]), depth);
    }
    out << "]";
}

// The dispatch is by exact stored type. A pointer any_cast returns null on a mismatch, so a long,
// a float or any type not listed falls to the last branch and prints null, as an empty any does.
// Doubles use the stream's default format.
void writeJson(std::ostream& out, const std::any& value, int depth) {
    if (!value.has_value()) {
        out << "null";
    } else if (const auto* v = std::any_cast<std::string>(&value)) {
        writeText(out, *v);
    } else if (const auto* v = std::any_cast<int>(&value)) {
        out << *v;
    } else if (const auto* v = std::any_cast<double>(&value)) {
        out << *v;
    } else if (const auto* v = std::any_cast<bool>(&value)) {
        out << (*v ? "true" : "false");
    } else if (const auto* v = std::any_cast<kovra::AnyMap>(&value)) {
        writeJson(out, *v, depth);
    } else if (const auto* v = std::any_cast<std::vector<std::any>>(&value)) {
        writeList(out, *v, depth);
    } else if (const auto* v = std::any_cast<std::vector<std::string>>(&value)) {
        writeList(out, *v, depth);
    } else if (const auto* v = std::any_cast<kovra::PlaceholderValue>(&value)) {
        writeText(out, v->value());
    } else {
        out << "null";
    }
}

// Checks SUCCESS, then PARTIAL, then ERROR, and the first flag set wins. AMBIGUOUS is never shown
// here, unlike in statusText.
std::string statusName(kovra::ResolverStatus status) {
    using kovra::ResolverStatus;
    if (hasFlag(status, ResolverStatus::SUCCESS)) return "SUCCESS";
    if (hasFlag(status, ResolverStatus::PARTIAL)) return "PARTIAL";
    if (hasFlag(status, ResolverStatus::ERROR)) return "ERROR";
    return "NONE";
}

// An absent value prints as a dash, so every report line keeps its label and a value.
std::string orDash(const std::optional<std::string>& text) { return text ? *text : "-"; }

}  // namespace

namespace {

// Uses the same order of precedence as statusName, then appends AMBIGUOUS when it is set. For
// example, SUCCESS with AMBIGUOUS prints "SUCCESS | AMBIGUOUS".
std::string statusText(kovra::ResolverStatus status) {
    using kovra::ResolverStatus;
    std::string text = hasFlag(status, ResolverStatus::SUCCESS)   ? "SUCCESS"
                       : hasFlag(status, ResolverStatus::PARTIAL) ? "PARTIAL"
                       : hasFlag(status, ResolverStatus::ERROR)   ? "ERROR"
                                                                  : "NONE";
    if (hasFlag(status, ResolverStatus::AMBIGUOUS)) text += " | AMBIGUOUS";
    return text;
}

void showMatches(const kovra::KovraPathResolve& result) {
    for (const auto& match : result.matches) {
        std::cout << "  match:    " << orDash(match.resolved_path) << " ("
                  << orDash(match.schema_endpoint) << ")";
        if (match.used_deprecated_traversal) std::cout << ", through a deprecated folder";
        std::cout << "\n";
    }
}

// Each path that resolves is written back from its context, asking for the
// endpoint it ended on.
void writeBack(kovra::resolvers::GenericResolver& resolver, const std::vector<std::string>& paths) {
    std::cout << "Paths from context, written back with the endpoint each path ended on:\n\n";
    for (const auto& path : paths) {
        const auto parsed = resolver.contextFromPath(path, std::nullopt, std::nullopt);
        // Only parses with SUCCESS set are written back; PARTIAL and ERROR results are skipped
        // without a line.
        if (!hasFlag(parsed.status, kovra::ResolverStatus::SUCCESS)) continue;
        std::optional<std::vector<std::string>> endpoint;
        // Without an endpoint, nullopt is passed and the resolver chooses the endpoint itself.
        if (parsed.schema_endpoint) endpoint = std::vector<std::string>{*parsed.schema_endpoint};
        const auto written = resolver.pathFromContext(parsed.context, endpoint, std::nullopt);
        std::cout << path << "\n"
                  << "  endpoint: " << orDash(parsed.schema_endpoint) << "\n"
                  << "  status:   " << statusText(written.status) << "\n"
                  << "  written:  " << orDash(written.resolved_path)
                  << (written.resolved_path == path ? "  (the same path)" : "  (a different path)")
                  << "\n\n";
    }
}

// With deprecated folders included, a shot is written in the current layout
// and compared with the deprecated one: both answers come back.
void showAmbiguous() {
    kovra::KovraParseOptions options;
    // The flag is set before the resolver is constructed because the options go to its
    // constructor. main's own resolver keeps the default options.
    options.include_deprecated = true;
    kovra::resolvers::GenericResolver resolver(options);
    kovra::AnyMap shot;
    kovra::core::setNestedValue(shot, "project.name", std::string("demo"));
    kovra::core::setNestedValue(shot, "shot.sequence", std::string("sq010"));
    kovra::core::setNestedValue(shot, "shot.name", std::string("sh0040"));
    // Gives two candidate endpoints, so that more than one match can come back, and showMatches
    // lists each of them.
    const auto written = resolver.pathFromContext(
        shot, std::vector<std::string>{"shot", "legacy_shot"}, std::nullopt);
    std::cout << "One shot, endpoints shot or legacy_shot, deprecated folders included:\n"
              << "  context:  ";
    // Depth 1 lines nested keys up under the "  context:  " label.
    writeJson(std::cout, shot, 1);
    std::cout << "\n  status:   " << statusText(written.status) << "\n"
              << "  written:  " << orDash(written.resolved_path) << "\n";
    showMatches(written);
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before any resolver is built. The exit code 2 separates this case from a normal run,
    // which returns 0.
    if (!std::getenv("KOVRA_SCHEMA_PATH")) {
        std::cerr << "Set KOVRA_SCHEMA_PATH to the schema folder, for example examples/schemas\n";
        return 2;
    }
    // argv + 1 skips the program name, so an empty range means no arguments were given.
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty()) paths = kSamplePaths;

    kovra::resolvers::GenericResolver resolver;

    for (const auto& path : paths) {
        const auto result = resolver.contextFromPath(path, std::nullopt, std::nullopt);
        std::cout << path << "\n"
                  << "  status:   " << statusName(result.status) << "\n"
                  << "  schema:   " << orDash(result.schema_uid) << "\n"
                  << "  endpoint: " << orDash(result.schema_endpoint) << " ("
                  << orDash(result.schema_endpoint_path) << ")\n";
        // Present only when part of the path was left over; then the matched part and the
        // remainder are both shown.
        if (result.unresolved_path)
            std::cout << "  resolved: " << orDash(result.resolved_path) << "\n"
                      << "  rest:     " << *result.unresolved_path << "\n";
        if (result.used_deprecated_traversal) std::cout << "  through a deprecated folder\n";
        std::cout << "  context:  ";
        writeJson(std::cout, result.context, 1);
        std::cout << "\n\n";
    }

    writeBack(resolver, paths);
    showAmbiguous();
    return 0;
}
