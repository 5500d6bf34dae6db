#pragma once

#include <map>
#include <set>
#include <vector>

#include <kovra/core/export.h>

namespace kovra::core {

// A small directed graph over integer ids that orders the expressions of one
// graph evaluation: producers before their consumers.
class KOVRA_API DAG {
public:
    DAG();
    ~DAG();

    // Adds the node with no edges; an existing node is left untouched.
    void addNode(int id);
    // Adds both nodes as needed; a repeated edge changes nothing.
    void addEdge(int from, int to);

    // Kahn's algorithm with a first-in first-out queue: nodes ready at the
    // start come out in ascending id order, later ones behind everything
    // already queued. Nodes on or behind a cycle are missing.
    std::vector<int> topologicalSort() const;
    bool isDAG() const;

private:
    std::map<int, std::set<int>> adjacency_list;
    std::map<int, int> in_degree;
};

}  // namespace kovra::core
