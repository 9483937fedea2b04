// Signature help for the innermost call around the cursor.
#include <cstring>
#include <vector>

#include "analyzer/Analyzer.h"
#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

// The nodes from the root down to `node`, both included, found in one descent (asking the
// runtime for each parent in turn would search down from the root every time).
std::vector<TSNode> path_to(TSNode root, TSNode node) {
  std::vector<TSNode> path{root};
  TSNode current = root;
  while (current.id != node.id) {
    TSNode next = ts_node_child_with_descendant(current, node);
    if (ts_node_is_null(next)) {
      break;
    }
    path.push_back(next);
    current = next;
  }
  return path;
}

} // namespace

std::optional<lsp::SignatureHelp> Analyzer::signature_help(const std::string &uri, uint32_t line,
                                                           uint32_t character) const {
  auto tree = trees.find(uri);
  auto text_entry = texts.find(uri);
  if (tree == trees.end() || text_entry == texts.end() || !tree->second) {
    return std::nullopt;
  }
  std::string_view text = text_entry->second;
  TSPoint point = to_point(text, line, character);
  TSNode root = ts_tree_root_node(tree->second.get());
  TSNode cursor_node = ts_node_descendant_for_point_range(root, point, point);
  if (ts_node_is_null(cursor_node)) {
    return std::nullopt;
  }

  // Only the innermost call counts: f[g[x]] on x asks about g.
  auto path = path_to(root, cursor_node);
  TSNode call{};
  for (size_t i = path.size(); i-- > 0;) {
    if (std::strcmp(ts_node_type(path[i]), "call") == 0) {
      call = path[i];
      break;
    }
  }
  if (ts_node_is_null(call)) {
    return std::nullopt;
  }
  TSNode function = ts_node_named_child(call, 0);
  if (ts_node_is_null(function)) {
    return std::nullopt;
  }
  auto found = signatures.find(std::string(trimmed_text(text, function)));
  if (found == signatures.end()) {
    return std::nullopt;
  }
  lsp::SignatureHelp help = found->second;
  TSNode arguments = ts_node_named_child(call, 1);
  if (ts_node_is_null(arguments)) {
    return help;
  }
  // The active parameter is the last argument that starts at or before the cursor node.
  uint32_t cursor_start = ts_node_start_byte(cursor_node);
  uint32_t started = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(arguments);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child) && ts_node_start_byte(child) <= cursor_start) {
        ++started;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  help.activeParameter = started == 0 ? 0 : started - 1;
  return help;
}

} // namespace tarvik
