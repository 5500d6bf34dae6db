#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/schema_records.h>
#include <kovra/resolvers/generic_resolver.h>

#include "schema_set.h"

namespace kovra_bench {

// A schema built in C++ rather than read from a file, the way a caller edits
// one: a project folder, departments, the steps of each department and, in
// each step, versioned file leaves, every leaf an endpoint. Each leaf pattern
// serves two steps, so the tree holds about half as many distinct patterns as
// segments. The schema lives in a registry of its own, stored with
// Registry::cacheSchema; a schema file of the same uid and root, with no
// segments, makes it the candidate of its paths.
class EditedTree {
public:
    // Children per parent at each level below the project folder.
    struct Shape {
        std::size_t departments;
        std::size_t steps;
        std::size_t leaves;
    };

    // Builds the tree, stores it and makes a resolver that has resolved every
    // path once; throws when one does not resolve to its leaf.
    EditedTree(const Shape& shape, const std::string& uid, const std::string& root);
    ~EditedTree();
    EditedTree(const EditedTree&) = delete;
    EditedTree& operator=(const EditedTree&) = delete;

    std::size_t segmentCount() const { return segments_; }
    std::size_t distinctPatterns() const { return patterns_; }
    // Paths to leaves spread over the whole tree.
    std::size_t pathCount() const { return paths_.size(); }

    // Resolves the k-th path: true when it ends on its leaf's endpoint.
    bool resolves(std::size_t k);

    // How an edit is made known: as the Python module's setters make it,
    // telling the snapshots that read the segment, or by storing the schema
    // again, as a caller in C++ that assigns fields directly has it seen.
    enum class Edit { Setter, StoredAgain };

    // Gives the leaf of the k-th path a pattern text it never had (`serial`
    // makes it new) that still matches the same names.
    void editLeaf(std::size_t k, std::size_t serial, Edit how);

    // Edits of the shape of the tree around the leaf of the k-th path, each
    // through a setter: its endpoint renamed (`serial` makes the name new),
    // the leaf renamed, or its step's list of children assigned again.
    enum class ShapeEdit { Endpoint, Name, Children };
    void editShape(std::size_t k, std::size_t serial, ShapeEdit what);

private:
    struct LeafPath {
        std::string path;
        std::string endpoint;
        std::shared_ptr<kovra::KovraSegment> leaf;
        std::shared_ptr<kovra::KovraSegment> step;  // the leaf's parent
        std::string pattern;  // as built
    };

    SchemaSet set_;
    std::string uid_;
    std::string registry_;
    std::shared_ptr<kovra::KovraSchema> schema_;
    std::vector<LeafPath> paths_;
    std::size_t segments_ = 0;
    std::size_t patterns_ = 0;
    std::unique_ptr<kovra::resolvers::GenericResolver> resolver_;
};

constexpr const char* kEditedSchemaUid = "bench_edited";
constexpr const char* kEditedRoot = "/bench/edited";

}  // namespace kovra_bench
