/*
 * Stores a directed graph over int ids as a set of successors per node plus a count of incoming
 * edges. addEdge creates missing nodes and counts a repeated edge once. topologicalSort repeatedly
 * takes nodes whose remaining in-degree is zero. Nodes on a cycle, or after one, never reach zero,
 * so isDAG compares the length of the order with the node count.
 */
#include <kovra/expressions/dag.h>

#include <deque>

namespace kovra::core {

DAG::DAG() = default;
DAG::~DAG() = default;

void DAG::addNode(int id) {
    adjacency_list.try_emplace(id);
    in_degree.try_emplace(id, 0);
}

void DAG::addEdge(int from, int to) {
    addNode(from);
    addNode(to);
    if (adjacency_list[from].insert(to).second) ++in_degree[to];
}

std::vector<int> DAG::topologicalSort() const {
    std::map<int, int> remaining = in_degree;
    std::deque<int> ready;
    for (const auto& [id, degree] : remaining) {
        if (degree == 0) ready.push_back(id);
    }
    std::vector<int> order;
    order.reserve(adjacency_list.size());
    while (!ready.empty()) {
        const int id = ready.front();
        ready.pop_front();
        order.push_back(id);
        for (const int successor : adjacency_list.at(id)) {
            if (--remaining[successor] == 0) ready.push_back(successor);
        }
    }
    return order;
}

bool DAG::isDAG() const {
    return topologicalSort().size() == adjacency_list.size();
}

}  // namespace kovra::core
