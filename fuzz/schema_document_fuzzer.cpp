// A schema document through the document readers, the segment tree builder
// and the document checker, and, when it passes the checker, through the
// whole loader as a file of the search path. Wrongly typed members raise
// Json::LogicError, a template that nests itself and other broken documents
// std::runtime_error (or its std::invalid_argument for an unknown uid), as
// callers expect; nothing else may escape.
//
// Input that starts with the line "//checker" is a JSON Schema for the
// checker instead, tried on a few fixed documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <kovra/kovra.h>

namespace {

namespace fs = std::filesystem;

// The members a schema file is expected to carry, and their types.
constexpr const char* kCheckerSchema = R"({
  "type": "object",
  "required": ["uid", "root_path", "paths"],
  "properties": {
    "uid": {"type": "string"},
    "root_path": {"type": "string"},
    "segmenter": {"type": "string"},
    "path_pattern": {"type": "string"},
    "extends": {"type": "string"},
    "import": {"type": "array"},
    "functors": {"type": "array"},
    "context_filters": {"type": "array"},
    "config": {"type": "object"},
    "templates": {"type": "object"},
    "paths": {"type": "object"},
    "overrides": {"type": "object"},
    "version": {"type": "integer"},
    "weight": {"type": "number"},
    "enabled": {"type": "boolean"}
  }
})";

constexpr const char* kCheckerMarker = "//checker\n";

struct Fixture {
    fs::path directory;
    fs::path schemas;
    kovra::core::SchemaValidator checker;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "kovra-fuzz-documents-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        directory = pattern;
        schemas = directory / "schemas";
        fs::create_directory(schemas);
        std::ofstream(directory / "checker.json") << kCheckerSchema;
        if (!checker.loadSchema((directory / "checker.json").string())) std::abort();
        setenv("KOVRA_SCHEMA_PATH", schemas.string().c_str(), 1);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

void readDocument(const Json::Value& doc) {
    kovra::core::parseSchemaInfo(doc, "fuzz.kovra");
    kovra::core::parseConfig(doc["config"]);
    kovra::TemplateTable templates;
    const Json::Value& table = doc["templates"];
    if (table.isObject()) {
        for (const auto& name : table.getMemberNames()) {
            if (!table[name].isObject()) continue;
            for (const auto& key : table[name].getMemberNames()) templates[name][key] = table[name][key];
        }
    }
    auto roots = kovra::core::parseRootSegments(doc["paths"], templates);
    kovra::core::applyCascadeUpdates(roots, nullptr);
    kovra::core::extractEndpoints(roots, "");
}

// The document as the one file of the search path, loaded and built.
void loadDocument(const Fixture& fixture, const std::string& text, const std::string& uid) {
    std::ofstream(fixture.schemas / "doc.kovra", std::ios::binary | std::ios::trunc) << text;
    kovra::core::Registry registry("fuzz");
    kovra::core::FileSchemaLoader loader(registry);
    loader.preload();
    for (const auto& name : loader.availableSchema()) loader.loadSchema(name);
    loader.match(std::nullopt, std::string("/mnt/prod/demo"), std::nullopt);
    loader.loadSchema(uid);
}

void checkWithSchema(const Fixture& fixture, const std::string& schema) {
    const fs::path file = fixture.directory / "fuzz-checker.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << schema;
    kovra::core::SchemaValidator checker;
    if (!checker.loadSchema(file.string())) return;
    static const char* const kDocuments[] = {
        R"({"uid": "a", "root_path": "/p", "paths": {}, "version": 2, "weight": 0.5, "enabled": true})",
        R"({"uid": "a", "paths": [], "version": 2.5, "tags": ["x"], "config": null})",
        R"(["uid"])",
    };
    for (const char* text : kDocuments) {
        std::istringstream in(text);
        Json::Value doc;
        Json5::parse(in, doc, nullptr, 100);
        std::string error;
        checker.validate(doc, error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.rfind(kCheckerMarker, 0) == 0) {
        checkWithSchema(fixture, input.substr(std::char_traits<char>::length(kCheckerMarker)));
        return 0;
    }

    std::istringstream in(input);
    Json::Value doc;
    std::string errors;
    const bool parsed = Json5::parse(in, doc, &errors, 100);
    // What a failed read leaves behind goes to the checker as well.
    std::string error;
    const bool valid = fixture.checker.validate(doc, error);
    if (!parsed || !doc.isObject()) return 0;
    try {
        readDocument(doc);
        if (valid) loadDocument(fixture, input, doc["uid"].asString());
    } catch (const Json::LogicError&) {
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
