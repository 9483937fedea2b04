/*
 * Collects a node's children, all of them or only the named ones, through `for_each_child`'s
 * single cursor, and builds the root-to-node path by descending once from the root.
 */
#include "syntax/Syntax.h"

namespace tarvik::syntax {

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child) { out.push_back(child); });
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child)) {
      out.push_back(child);
    }
  });
  return out;
}

std::vector<TSNode> path_to(TSNode node) {
  if (ts_node_is_null(node)) {
    return {};
  }
  std::vector<TSNode> path;
  TSNode current = ts_tree_root_node(node.tree);
  path.push_back(current);
  while (current.id != node.id) {
    // This is null when no child of `current` contains `node`, and the partial path is then
    // discarded.
    TSNode next = ts_node_child_with_descendant(current, node);
    if (ts_node_is_null(next)) {
      return {};
    }
    path.push_back(next);
    current = next;
  }
  return path;
}

} // namespace tarvik::syntax
