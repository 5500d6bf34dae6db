/*
 * Tests core::DAG, whose topologicalSort returns nodes in Kahn order and whose isDAG reports
 * whether every node was sorted. Nodes come from addNode or implicitly from addEdge, and nodes on
 * or behind a cycle are left out of the order.
 */
#include <gtest/gtest.h>

#include <kovra/kovra.h>

namespace kovra {
namespace {

// For nodes 0 to 3 with edges 1→0 and 2→0, the ready nodes 1, 2 and 3 are queued in id order.
// Popping 2 frees 0, which then waits behind 3, giving 1, 2, 3, 0.
TEST(ExpressionDag, KahnOrderWithAFifoQueue) {
    struct Case {
        const char* label;
        std::vector<int> nodes;
        std::vector<std::pair<int, int>> edges;
        std::vector<int> order;
        bool acyclic;
    };
    // If a repeated edge counted twice, node 1 would never reach zero in-degree. A cycle's nodes
    // never do, so only node 2 is sorted.
    const std::vector<Case> cases = {
        {"empty", {}, {}, {}, true},
        {"lone nodes sort by id", {5, 2, 9}, {}, {2, 5, 9}, true},
        {"a node ready later waits behind the queue", {0, 1, 2, 3}, {{1, 0}, {2, 0}}, {1, 2, 3, 0}, true},
        {"repeated edge counts once", {}, {{0, 1}, {0, 1}}, {0, 1}, true},
        {"cycle leaves only the rest", {2}, {{0, 1}, {1, 0}}, {2}, false},
        {"self edge", {}, {{3, 3}}, {}, false},
        {"behind a cycle", {}, {{0, 1}, {1, 0}, {1, 2}}, {}, false},
        {"negative ids", {-3, 4}, {{4, -1}}, {-3, 4, -1}, true},
        {"chain", {}, {{2, 1}, {1, 0}}, {2, 1, 0}, true},
    };
    for (const auto& c : cases) {
        core::DAG dag;
        for (int node : c.nodes) dag.addNode(node);
        for (auto [from, to] : c.edges) dag.addEdge(from, to);
        EXPECT_EQ(dag.topologicalSort(), c.order) << c.label;
        EXPECT_EQ(dag.isDAG(), c.acyclic) << c.label;
    }
}

// Adding existing nodes keeps the edge 0→1, so 0 still comes first.
TEST(ExpressionDag, AddNodeKeepsAnExistingNode) {
    core::DAG dag;
    dag.addEdge(0, 1);
    dag.addNode(1);
    dag.addNode(0);
    // A second sort gives the same order, so sorting does not use up the graph's counts.
    EXPECT_EQ(dag.topologicalSort(), (std::vector<int>{0, 1}));
    // Sorting does not change the graph.
    EXPECT_EQ(dag.topologicalSort(), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace kovra
