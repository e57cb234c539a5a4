// Burkhard-Keller tree of strings under the Levenshtein distance of their UTF-8 bytes.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hashing/keyed_hash.hpp"

namespace velkarin {

struct BKTreeNode {
    std::string item;
    // Edge distance to the index of the child in `BKTree::nodes`. Randomly keyed, so the order in
    // which the tree lists its values below the root differs between trees and processes.
    absl::flat_hash_map<uint64_t, uint64_t, SipU64Hash> children;
};

// nodes[0] is the root; a child's index is always smaller than nodes.size(), and no two nodes
// hold the same string.
struct BKTree {
    std::vector<BKTreeNode> nodes;
};

uint64_t bktree_distance(const std::string& a, const std::string& b);

// Returns false when the string is already in the tree, which is then unchanged.
bool bktree_insert_item(BKTree& tree, std::string item);

// Keeps, in order, the items farther than `threshold` from everything in the tree, earlier
// survivors included, inserting each survivor before the next item is examined. Returns the node
// indices of the survivors: every survivor becomes a new node.
std::vector<uint64_t> bktree_dedupe(BKTree& tree, std::vector<std::string> items,
                                    uint64_t threshold);

// Node indices depth first from the root; the order below the root follows the child maps.
std::vector<uint64_t> bktree_listing_order(const BKTree& tree);

BKTree bktree_from_values(std::vector<std::string> values);

}  // namespace velkarin
