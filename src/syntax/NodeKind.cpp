/*
 * Maps tree-sitter symbol ids to NodeKind by matching symbol names against NodeKinds.def. A
 * KindTable holds, for one language, a vector indexed by symbol id; kinds_of builds each
 * language's table once and keeps it; kind_of finds a node's table through its tree's language.
 */
#include "syntax/NodeKind.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "tarvik_grammars.h"

namespace tarvik {
namespace {

struct KindName {
  const char *name;
  NodeKind kind;
};

constexpr KindName kind_names[] = {
#define X(kind, name) {name, NodeKind::kind},
#include "syntax/NodeKinds.def"
#undef X
};

} // namespace

const char *kind_name(NodeKind kind) {
  if (kind == NodeKind::error) {
    return "ERROR";
  }
  for (const auto &entry : kind_names) {
    if (entry.kind == kind) {
      return entry.name;
    }
  }
  // Reached for a kind that no entry lists.
  return "";
}

KindTable::KindTable(const TSLanguage *language) {
  uint32_t count = language ? ts_language_symbol_count(language) : 0;
  kinds_.assign(count, NodeKind::other);
  for (uint32_t symbol = 0; symbol < count; ++symbol) {
    auto id = static_cast<TSSymbol>(symbol);
    // Anonymous and auxiliary symbols keep other, so a keyword token spelled like a named kind is
    // not taken for it.
    if (ts_language_symbol_type(language, id) != TSSymbolTypeRegular) {
      continue;
    }
    const char *name = ts_language_symbol_name(language, id);
    if (name == nullptr) {
      continue;
    }
    for (const auto &entry : kind_names) {
      // The first entry with a matching name wins; this scan runs only once per symbol while the
      // table is built.
      if (std::strcmp(entry.name, name) == 0) {
        kinds_[symbol] = entry.kind;
        break;
      }
    }
  }
}

const KindTable &kinds_of(const TSLanguage *language) {
  static const KindTable q_kinds(tree_sitter_q());
  static const KindTable k_kinds(tree_sitter_k());
  if (language == tree_sitter_q()) {
    return q_kinds;
  }
  if (language == tree_sitter_k()) {
    return k_kinds;
  }
  // Any other language (none today) gets a table of its own, built once.
  static std::mutex mutex;
  static std::vector<std::pair<const TSLanguage *, std::unique_ptr<KindTable>>> others;
  // The mutex guards only this shared list; the q and k tables rely on function-local statics
  // being initialised once.
  std::lock_guard lock(mutex);
  for (const auto &[known, table] : others) {
    if (known == language) {
      return *table;
    }
  }
  others.emplace_back(language, std::make_unique<KindTable>(language));
  return *others.back().second;
}

NodeKind kind_of(TSNode node) {
  if (ts_node_is_null(node)) {
    return NodeKind::other;
  }
  return kinds_of(ts_tree_language(node.tree)).of(node);
}

} // namespace tarvik
