// Node kinds as an enum. Each language's symbols are mapped to `NodeKind` by name once, so asking
// for a node's kind is one array access instead of string compares on every node.
#pragma once

#include <cstdint>
#include <vector>

#include <tree_sitter/api.h>

namespace tarvik {

enum class NodeKind : uint8_t {
  other, // an anonymous token, or a symbol the list does not name
  error, // the runtime's ERROR node
#define X(kind, name) kind,
#include "syntax/NodeKinds.def"
#undef X
};

// The grammar name of a named kind ("namespace" for `NodeKind::namespace_`), "ERROR" for
// `error`, and "" for `other`.
const char *kind_name(NodeKind kind);

// The kinds of one language's symbols. Only named symbols are mapped, so an anonymous keyword
// token that shares its text with a named kind stays `other`.
class KindTable {
public:
  explicit KindTable(const TSLanguage *language);
  NodeKind of(TSNode node) const {
    TSSymbol symbol = ts_node_symbol(node);
    if (symbol < kinds_.size()) {
      return kinds_[symbol];
    }
    return ts_node_is_error(node) ? NodeKind::error : NodeKind::other;
  }

private:
  std::vector<NodeKind> kinds_;
};

// The table of `language`, built on first use and kept for the life of the process.
const KindTable &kinds_of(const TSLanguage *language);

// The kind of `node`, looked up in the table of its tree's language. A null node is `other`.
NodeKind kind_of(TSNode node);

} // namespace tarvik
