// The word at a position, shared by completion, hover and the navigation features.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tree_sitter/api.h>

#include "analyzer/Document.h"
#include "support/Protocol.h"
#include "syntax/NodeKind.h"

namespace tarvik {

// The word found at a position: a leaf node with non-empty trimmed text.
struct NodeInfo {
  NodeKind kind = NodeKind::other;
  std::string text;  // trimmed text
  std::string scope; // enclosing_function_name of the node
  TSPoint start{};
  TSPoint end{};
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
};

// The word at `position` (a protocol position: UTF-16 code units) in `document`.
std::optional<NodeInfo> node_info_at(const Document &document, lsp::Position position);

} // namespace tarvik
