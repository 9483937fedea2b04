// Node helpers and the layout rules shared by the formatter's source files. Every rule returns
// the text it lays out for its node; it formats children with `format_at`, which tells the child
// where it stands.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "formatter/Formatter.h"
#include "syntax/NodeKind.h"
#include "syntax/Syntax.h"

namespace tarvik::layout {

inline bool is_kind(TSNode n, NodeKind k) { return kind_of(n) == k; }
inline bool is_comment(TSNode n) { return ts_node_is_named(n) && is_kind(n, NodeKind::comment); }
inline uint32_t start_row(TSNode n) { return ts_node_start_point(n).row; }
inline uint32_t end_row(TSNode n) { return ts_node_end_point(n).row; }
inline bool is_empty(TSNode n) { return ts_node_start_byte(n) == ts_node_end_byte(n); }
// True for the anonymous ";" token, also one the parser made up (a `separator` node is not one).
// Tokens have no `NodeKind`; their symbol's name is the token's text.
inline bool is_semicolon_token(TSNode n) {
  return !ts_node_is_named(n) && std::strcmp(ts_node_type(n), ";") == 0;
}
// The kinds of literal constants (a vector of one kind is written without breaks).
inline bool is_constant_kind(NodeKind k) {
  switch (k) {
  case NodeKind::constant_boolean:
  case NodeKind::constant_byte:
  case NodeKind::constant_date:
  case NodeKind::constant_datetime:
  case NodeKind::constant_decimal:
  case NodeKind::constant_month:
  case NodeKind::constant_null_guid:
  case NodeKind::constant_simple_symbol:
  case NodeKind::constant_symbol:
  case NodeKind::constant_time:
  case NodeKind::constant_timespan:
  case NodeKind::constant_timestamp:
    return true;
  default:
    return false;
  }
}

using syntax::children;
using syntax::named_children;

// Index of the last item that is not a comment, or 0 when all are comments.
size_t last_content_index(const std::vector<TSNode> &items);
// The comment after items[j] on the row where items[j] ends, if any (else a null node).
TSNode trailing_comment(const std::vector<TSNode> &items, size_t j);
// True when the comment items[j] starts a line of its own (is not a trailing comment).
bool is_own_line(const std::vector<TSNode> &items, size_t j);
// Appends " comment" when items[j] has a trailing comment; returns whether it did.
bool append_trailing_comment(const Formatter &formatter, std::string &out,
                             const std::vector<TSNode> &items, size_t j);
// For a comment item: appends it on a line of its own at `indent` when it starts its own line
// (a trailing comment was already written by the item before it) and returns true, so the
// caller skips the item. Returns false for any other item.
bool append_own_line_comment(const Formatter &formatter, std::string &out,
                             const std::vector<TSNode> &items, size_t j, std::string_view indent);

// Sets `level`, `column` and the trailing bytes for a child and restores them on destruction.
class ChildPosition {
public:
  ChildPosition(Formatter &formatter, uint64_t level, uint64_t column, uint64_t trailing)
      : formatter_(formatter), saved_(formatter.position()) {
    formatter.set_position({level, column, trailing});
  }
  ~ChildPosition() { formatter_.set_position(saved_); }
  ChildPosition(const ChildPosition &) = delete;
  ChildPosition &operator=(const ChildPosition &) = delete;

private:
  Formatter &formatter_;
  Formatter::Position saved_;
};

// `format_node(node)` laid out at `level` and `column`, with `trailing` bytes following it on its
// last line (a ";" or "," written after it, say).
std::string format_at(Formatter &formatter, TSNode node, uint64_t level, uint64_t column,
                      uint64_t trailing = 0);
// Position on the current line after `text`, which starts at `column`.
uint64_t column_after(std::string_view text, uint64_t column);

// Rules of statements, functions and calls.
std::string format_expression_statement(Formatter &formatter, TSNode node);
std::string format_assignment(Formatter &formatter, TSNode node);
std::string format_return_statement(Formatter &formatter, TSNode node);
std::string format_call(Formatter &formatter, TSNode node);
std::string format_function_body(Formatter &formatter, TSNode node);
std::string format_control_statement(Formatter &formatter, TSNode node);

// Rules of lists, tables, dictionaries, symbol lists and queries.
std::string format_list(Formatter &formatter, TSNode node);
std::string format_table(Formatter &formatter, TSNode node);
std::string format_dictionary(Formatter &formatter, TSNode node);
std::string format_symbol_list(Formatter &formatter, TSNode node);
std::string format_sql(Formatter &formatter, TSNode node);
std::string format_query_phase(Formatter &formatter, TSNode node);

// Packs symbols one after another and continues on a new line after a "," whenever the next
// symbol would pass the line width. `tokens` are symbols, or "," already present in the source
// (kept where they stand; no further "," is added right after one).
struct ReflowToken {
  std::string_view text;
  bool is_symbol;
};
std::string reflow_symbols(const Formatter &formatter, const std::vector<ReflowToken> &tokens);

} // namespace tarvik::layout
