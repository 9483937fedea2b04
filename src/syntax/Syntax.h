// Building blocks for reading syntax trees: an owning tree cursor, an iterative pre-order walk,
// the children of a node, and the path from the root down to a node.
//
// Trees can be deep (100,000 nested brackets are a test case) and wide (a script's statements),
// so nothing here recurses on the depth of a tree, and nothing asks the runtime for a node's
// parent or previous sibling: the runtime answers those by searching down from the root.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

namespace tarvik::syntax {

// A tree-sitter cursor that frees itself.
class Cursor {
public:
  explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor &) = delete;
  Cursor &operator=(const Cursor &) = delete;

  TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }
  bool first_child() { return ts_tree_cursor_goto_first_child(&cursor_); }
  bool next_sibling() { return ts_tree_cursor_goto_next_sibling(&cursor_); }
  bool parent() { return ts_tree_cursor_goto_parent(&cursor_); }
  // Moves to the first child that extends past `byte`; false when there is none.
  bool first_child_for_byte(uint32_t byte) {
    return ts_tree_cursor_goto_first_child_for_byte(&cursor_, byte) >= 0;
  }
  const char *field_name() const { return ts_tree_cursor_current_field_name(&cursor_); }

private:
  mutable TSTreeCursor cursor_;
};

// What a walk does after visiting a node.
enum class Visit {
  descend, // go on with the node's children
  skip,    // pass over the node's children
  stop,    // end the walk
};

// Visits `root` and its descendants in pre-order. `enter(node)` returns a `Visit`; `leave(node)`
// runs for every node whose `enter` returned `descend`, once its descendants are done (at once
// when it has none). Iterative: one cursor, no recursion.
template <typename Enter, typename Leave> void walk(TSNode root, Enter &&enter, Leave &&leave) {
  Cursor cursor(root);
  // Counted here: the runtime computes a cursor's depth by going over its whole stack.
  size_t depth = 0;
  for (;;) {
    TSNode node = cursor.node();
    Visit visit = enter(node);
    if (visit == Visit::stop) {
      return;
    }
    if (visit == Visit::descend) {
      if (cursor.first_child()) {
        ++depth;
        continue;
      }
      leave(node);
    }
    // Done with the cursor's node: move on to its next sibling, climbing as levels run out.
    for (;;) {
      if (depth == 0) {
        return;
      }
      if (cursor.next_sibling()) {
        break;
      }
      cursor.parent();
      --depth;
      leave(cursor.node());
    }
  }
}

// `walk` without a leave step.
template <typename Enter> void walk(TSNode root, Enter &&enter) {
  walk(root, std::forward<Enter>(enter), [](TSNode) {});
}

// The children of `node` in order, anonymous ones included. Collected with a cursor: indexed and
// sibling access in the runtime start from the parent every time.
std::vector<TSNode> children(TSNode node);
// The named children of `node` in order.
std::vector<TSNode> named_children(TSNode node);

// Calls `visit(child)` for each child of `node` in order (anonymous ones included) until it
// returns false.
template <typename Visit> void for_each_child(TSNode node, Visit &&visit) {
  Cursor cursor(node);
  if (!cursor.first_child()) {
    return;
  }
  do {
    if constexpr (std::is_same_v<decltype(visit(node)), bool>) {
      if (!visit(cursor.node())) {
        return;
      }
    } else {
      visit(cursor.node());
    }
  } while (cursor.next_sibling());
}

// The nodes from the root of `node`'s tree down to `node`, both included, found in one descent;
// empty when `node` is null or not in its tree.
std::vector<TSNode> path_to(TSNode node);

} // namespace tarvik::syntax
