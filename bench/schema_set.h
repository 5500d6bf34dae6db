#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kovra_bench {

// The production tree of the benchmark, as schema text: a project folder,
// a switch on shots or assets, sequences and shots or asset types, assets,
// level-of-detail folders, tasks, version folders and versioned files; parse
// rules call the built-in case and camel-case functors.
std::string productionSchemaText(const std::string& uid, const std::string& root);

// A URI schema whose last component is a query string read into values.
std::string uriSchemaText(const std::string& uid, const std::string& root);

// A schema whose root holds `count` sibling segments, each with a pattern of
// its own ("item<k>_(\d+)"), so that walking to the last compiles them all.
std::string siblingPatternsSchemaText(const std::string& uid, const std::string& root, std::size_t count);

// A folder of generated schema files, removed again with the object. Its
// search path also holds the examples' schemas, which fit none of its paths.
class SchemaSet {
public:
    // `count` production schemas, the k-th with uid bench_<k> under the root
    // /bench/s<k>, plus one URI schema when `with_uri` is set.
    SchemaSet(std::size_t count, bool with_uri);
    ~SchemaSet();
    SchemaSet(const SchemaSet&) = delete;
    SchemaSet& operator=(const SchemaSet&) = delete;

    // Writes one more schema file, <uid>.kovra, into the folder.
    void add(const std::string& uid, const std::string& text);
    // Where add() writes the file of that uid.
    std::filesystem::path file(const std::string& uid) const { return dir_ / (uid + ".kovra"); }

    // The value for KOVRA_SCHEMA_PATH.
    std::string searchPath() const;
    const std::vector<std::string>& roots() const { return roots_; }
    const std::vector<std::string>& uids() const { return uids_; }

    static std::string uid(std::size_t k);
    static std::string root(std::size_t k);

private:
    std::filesystem::path dir_;
    std::vector<std::string> roots_;
    std::vector<std::string> uids_;
};

constexpr const char* kUriSchemaUid = "bench_uri";
constexpr const char* kUriRoot = "proj://";
constexpr const char* kWideSchemaUid = "bench_wide";
constexpr const char* kWideRoot = "/bench/wide";
constexpr const char* kSiblingsSchemaUid = "bench_siblings";
constexpr const char* kSiblingsRoot = "/bench/siblings";

}  // namespace kovra_bench
