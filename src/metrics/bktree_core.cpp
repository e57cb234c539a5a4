// Insertion, near-duplicate search and listing of the BK-tree.
#include "metrics/bktree_core.hpp"

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <span>
#include <utility>

#include "kernels/levenshtein.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {

uint64_t bktree_distance(const std::string& a, const std::string& b) {
    const std::span<const uint8_t> sa(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    const std::span<const uint8_t> sb(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    return lev_bitparallel_u8(sa, sb);
}

namespace {

using ChildMap = decltype(BKTreeNode::children);

// What one call adds to a tree, kept so that a call stopped halfway (a Ctrl-C, an allocation that
// fails) takes all of it back: the nodes it appended, which are the last ones, and the child maps
// of the nodes that were there before. Those are set aside untouched while the tree grows copies
// of them, because a map that grows may rehash, and its iteration order decides the order in
// which the tree lists its values: only the original object lists them as before.
class TreeGrowth {
public:
    explicit TreeGrowth(BKTree& tree) : tree_(tree), node_count_(tree.nodes.size()) {}
    TreeGrowth(const TreeGrowth&) = delete;
    TreeGrowth& operator=(const TreeGrowth&) = delete;

    ~TreeGrowth() {
        if (kept_) return;
        // Swaps and shrinking only: nothing here can fail.
        for (auto& [index, children] : originals_) std::swap(tree_.nodes[index].children, children);
        tree_.nodes.erase(tree_.nodes.begin() + static_cast<std::ptrdiff_t>(node_count_), tree_.nodes.end());
    }

    // Before `index` gains an edge.
    void before_new_edge(uint64_t index) {
        if (index >= node_count_ || saved_.contains(index)) return;
        ChildMap& children = tree_.nodes[index].children;
        ChildMap copy(children);
        saved_.insert(index);
        originals_.emplace_back(index, ChildMap{});
        std::swap(originals_.back().second, children);
        std::swap(children, copy);
    }

    // The call has finished: its additions stay.
    void keep() noexcept { kept_ = true; }

private:
    BKTree& tree_;
    const size_t node_count_;
    absl::flat_hash_set<uint64_t> saved_;
    std::vector<std::pair<uint64_t, ChildMap>> originals_;
    bool kept_ = false;
};

void append_node(BKTree& tree, std::string item) {
    tree.nodes.push_back(BKTreeNode{std::move(item), {}});
}

// Inserts `item`; `growth`, when given, records what changes.
bool insert_node(BKTree& tree, std::string item, TreeGrowth* growth) {
    if (tree.nodes.empty()) {
        append_node(tree, std::move(item));
        return true;
    }
    uint64_t current = 0;
    for (;;) {
        const uint64_t d = bktree_distance(tree.nodes[current].item, item);
        if (d == 0) return false;
        const auto child = tree.nodes[current].children.find(d);
        if (child != tree.nodes[current].children.end()) {
            current = child->second;
            continue;
        }
        if (growth != nullptr) growth->before_new_edge(current);
        // Room for the edge first: once the node is appended, recording the edge must not be
        // able to fail and leave a node that nothing reaches.
        auto& children = tree.nodes[current].children;
        children.reserve(children.size() + 1);
        const uint64_t index = tree.nodes.size();
        append_node(tree, std::move(item));
        tree.nodes[current].children.emplace(d, index);
        return true;
    }
}

}  // namespace

bool bktree_insert_item(BKTree& tree, std::string item) {
    TreeGrowth growth(tree);
    const bool inserted = insert_node(tree, std::move(item), &growth);
    growth.keep();
    return inserted;
}

namespace {

// Values inserted between two interruption points of a build.
constexpr uint64_t kValuesPerCheck = 64;

// Nodes visited between two interruption points of a search: each costs one distance.
constexpr uint64_t kNodesPerCheck = 256;

bool has_node_within(const BKTree& tree, const std::string& item, uint64_t threshold,
                     std::vector<uint64_t>& stack, uint64_t& visited) {
    stack.assign(1, 0);
    while (!stack.empty()) {
        parallel::interruption_point_every(++visited, kNodesPerCheck);
        const uint64_t index = stack.back();
        stack.pop_back();
        const BKTreeNode& node = tree.nodes[index];
        const uint64_t d = bktree_distance(node.item, item);
        if (d <= threshold) return true;
        // d > threshold here, so the lower bound cannot wrap; the upper one may, for a threshold
        // near 2^64, and pins at the top instead.
        const uint64_t low = d - threshold;
        uint64_t high;
        if (__builtin_add_overflow(d, threshold, &high)) high = UINT64_MAX;
        // Triangle inequality: a node within the threshold of `item` can only hang below an edge
        // e with |e - d| <= threshold.
        for (const auto& [edge, child] : node.children) {
            if (edge >= low && edge <= high) stack.push_back(child);
        }
    }
    return false;
}

}  // namespace

std::vector<uint64_t> bktree_dedupe(BKTree& tree, std::vector<std::string> items,
                                    uint64_t threshold) {
    TreeGrowth growth(tree);
    std::vector<uint64_t> kept;
    std::vector<uint64_t> stack;
    uint64_t visited = 0;
    for (std::string& item : items) {
        if (!tree.nodes.empty() && has_node_within(tree, item, threshold, stack, visited)) continue;
        // Nothing lies within the threshold, not even the string itself, so the insertion
        // always appends a new node.
        const uint64_t index = tree.nodes.size();
        insert_node(tree, std::move(item), &growth);
        kept.push_back(index);
    }
    growth.keep();
    return kept;
}

std::vector<uint64_t> bktree_listing_order(const BKTree& tree) {
    std::vector<uint64_t> order;
    if (tree.nodes.empty()) return order;
    order.reserve(tree.nodes.size());
    std::vector<uint64_t> stack{0};
    while (!stack.empty()) {
        const uint64_t index = stack.back();
        stack.pop_back();
        order.push_back(index);
        for (const auto& entry : tree.nodes[index].children) stack.push_back(entry.second);
    }
    return order;
}

BKTree bktree_from_values(std::vector<std::string> values) {
    // A new tree: a stopped build is dropped whole.
    BKTree tree;
    for (size_t i = 0; i < values.size(); ++i) {
        parallel::interruption_point_every(i, kValuesPerCheck);
        insert_node(tree, std::move(values[i]), nullptr);
    }
    return tree;
}

}  // namespace velkarin
