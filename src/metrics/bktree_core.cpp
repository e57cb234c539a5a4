// Insertion, near-duplicate search and listing of the BK-tree.
#include "metrics/bktree_core.hpp"

#include <span>
#include <utility>

#include "kernels/levenshtein.hpp"

namespace velkarin {

uint64_t bktree_distance(const std::string& a, const std::string& b) {
    const std::span<const uint8_t> sa(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    const std::span<const uint8_t> sb(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    return lev_bitparallel_u8(sa, sb);
}

namespace {

void append_node(BKTree& tree, std::string item) {
    tree.nodes.push_back(BKTreeNode{std::move(item), {}});
}

}  // namespace

bool bktree_insert_item(BKTree& tree, std::string item) {
    if (tree.nodes.empty()) {
        append_node(tree, std::move(item));
        return true;
    }
    uint64_t current = 0;
    for (;;) {
        const uint64_t d = bktree_distance(tree.nodes[current].item, item);
        if (d == 0) return false;
        auto& children = tree.nodes[current].children;
        const auto child = children.find(d);
        if (child != children.end()) {
            current = child->second;
            continue;
        }
        // Room for the edge first: once the node is appended, recording the edge must not be
        // able to fail and leave a node that nothing reaches.
        children.reserve(children.size() + 1);
        const uint64_t index = tree.nodes.size();
        append_node(tree, std::move(item));
        tree.nodes[current].children.emplace(d, index);
        return true;
    }
}

namespace {

bool has_node_within(const BKTree& tree, const std::string& item, uint64_t threshold,
                     std::vector<uint64_t>& stack) {
    stack.assign(1, 0);
    while (!stack.empty()) {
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
    std::vector<uint64_t> kept;
    std::vector<uint64_t> stack;
    for (std::string& item : items) {
        if (!tree.nodes.empty() && has_node_within(tree, item, threshold, stack)) continue;
        // Nothing lies within the threshold, not even the string itself, so the insertion
        // always appends a new node.
        const uint64_t index = tree.nodes.size();
        bktree_insert_item(tree, std::move(item));
        kept.push_back(index);
    }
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
    BKTree tree;
    for (std::string& value : values) bktree_insert_item(tree, std::move(value));
    return tree;
}

}  // namespace velkarin
