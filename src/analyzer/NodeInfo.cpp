/*
 * Finds the leaf token under an editor position and collects its kind, trimmed text, enclosing
 * function name and point and byte ranges for the features that need the word there.
 */
#include "analyzer/NodeInfo.h"

#include "analyzer/AnalysisContext.h"
#include "syntax/SourceCode.h"

namespace tarvik {

std::optional<NodeInfo> node_info_at(const Document &document, lsp::Position position) {
  const std::string &text = document.text;
  TSPoint point = to_point(text, position.line, position.character);
  // The smallest node, named or not, whose range holds the point (its end lies after it).
  TSNode node =
      ts_node_descendant_for_point_range(ts_tree_root_node(document.tree.get()), point, point);
  // A position on blanks inside a larger node lands on that node, which has named children and so
  // gives no word.
  if (ts_node_is_null(node) || ts_node_named_child_count(node) > 0) {
    return std::nullopt;
  }
  auto word = trimmed_text(text, node);
  if (word.empty()) {
    return std::nullopt;
  }
  NodeInfo info;
  info.kind = kind_of(node);
  info.text = std::string(word);
  info.scope = enclosing_function_name(node, text);
  info.start = ts_node_start_point(node);
  info.end = ts_node_end_point(node);
  info.start_byte = ts_node_start_byte(node);
  info.end_byte = ts_node_end_byte(node);
  return info;
}

} // namespace tarvik
