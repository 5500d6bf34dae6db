// Resolves production paths into context with the schemas in examples/schemas.
//
//   KOVRA_SCHEMA_PATH=examples/schemas kovra_example [path ...]
//
// Without arguments it resolves a handful of sample paths. For each path it
// prints the status, the schema, the endpoint and the context as JSON.
#include <kovra/kovra.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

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

template <class List>
void writeList(std::ostream& out, const List& list, int depth) {
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out << ", ";
        writeJson(out, std::any(list[i]), depth);
    }
    out << "]";
}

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

std::string statusName(kovra::ResolverStatus status) {
    using kovra::ResolverStatus;
    if (hasFlag(status, ResolverStatus::SUCCESS)) return "SUCCESS";
    if (hasFlag(status, ResolverStatus::PARTIAL)) return "PARTIAL";
    if (hasFlag(status, ResolverStatus::ERROR)) return "ERROR";
    return "NONE";
}

std::string orDash(const std::optional<std::string>& text) { return text ? *text : "-"; }

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KOVRA_SCHEMA_PATH")) {
        std::cerr << "Set KOVRA_SCHEMA_PATH to the schema folder, for example examples/schemas\n";
        return 2;
    }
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
        if (result.unresolved_path)
            std::cout << "  resolved: " << orDash(result.resolved_path) << "\n"
                      << "  rest:     " << *result.unresolved_path << "\n";
        if (result.used_deprecated_traversal) std::cout << "  through a deprecated folder\n";
        std::cout << "  context:  ";
        writeJson(std::cout, result.context, 1);
        std::cout << "\n\n";
    }
    return 0;
}
