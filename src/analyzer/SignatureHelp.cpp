#include <vector>

#include "analyzer/SignatureHelp.h"
#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {

std::optional<lsp::SignatureHelp> signature_help(const Workspace &workspace,
                                                 const Document &document, lsp::Position position) {
  std::string_view text = document.text;
  TSPoint point = to_point(text, position.line, position.character);
  TSNode root = ts_tree_root_node(document.tree.get());
  TSNode cursor_node = ts_node_descendant_for_point_range(root, point, point);
  if (ts_node_is_null(cursor_node)) {
    return std::nullopt;
  }

  // Only the innermost call counts: f[g[x]] on x asks about g.
  auto path = syntax::path_to(cursor_node);
  TSNode call{};
  for (size_t i = path.size(); i-- > 0;) {
    if (kind_of(path[i]) == NodeKind::call) {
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
  const lsp::SignatureHelp *found = workspace.signature(trimmed_text(text, function), &document);
  if (found == nullptr) {
    return std::nullopt;
  }
  lsp::SignatureHelp help = *found;
  TSNode arguments = ts_node_named_child(call, 1);
  if (ts_node_is_null(arguments)) {
    return help;
  }
  // The active parameter is the last argument that starts at or before the cursor node.
  uint32_t cursor_start = ts_node_start_byte(cursor_node);
  uint32_t started = 0;
  for (TSNode child : syntax::named_children(arguments)) {
    if (ts_node_start_byte(child) <= cursor_start) {
      ++started;
    }
  }
  help.activeParameter = started == 0 ? 0 : started - 1;
  return help;
}

} // namespace tarvik
