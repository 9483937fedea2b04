// The formatter's pass over a document: the statements of the document (and of its namespace
// blocks) laid out one by one, each checked (see TokenCheck.h), and turned into text edits; a
// damaged document is checked once more as a whole.
#include <algorithm>
#include <optional>

#include "formatter/Formatter.h"
#include "formatter/Layout.h"
#include "formatter/TokenCheck.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "syntax/SourceCode.h"

namespace tarvik {

using namespace layout;

namespace {

// Depth of the deepest node below `node` (0 for a leaf), counted without recursion.
uint32_t subtree_depth(TSNode node) {
  uint32_t depth = 0; // of the node being entered, below `node`
  uint32_t deepest = 0;
  syntax::walk(
      node,
      [&](TSNode) {
        deepest = std::max(deepest, depth++);
        return syntax::Visit::descend;
      },
      [&](TSNode) { --depth; });
  return deepest;
}

const char *const kIgnoreDirective = "tarvik-ignore-formatter";

// Kinds after which a line end needs no ";": the line holds no statement of its own.
bool ends_without_separator(NodeKind k) {
  switch (k) {
  case NodeKind::system_statement:
  case NodeKind::embedded_code:
  case NodeKind::comment:
  case NodeKind::namespace_:
  case NodeKind::namespace_start:
  case NodeKind::global_identifier:
    return true;
  default:
    return false;
  }
}

bool is_statement(NodeKind k) {
  return k == NodeKind::expression_statement || k == NodeKind::ctrl_statement ||
         k == NodeKind::function_ctrl_expression;
}

// How a node of a statement list stands to the syntax errors around it.
enum class Damage : uint8_t {
  none,   // no node of its run holds an error
  own,    // the node holds an error, no other node of its run does
  shared, // another node of its run holds an error
};

// The damage of each node of a statement list. The list falls into runs at its separators that
// hold no error; the parser's recovery reaches from one node of a run into the next: «if[a;b]c»
// reads as a broken control statement with «c» behind it, and a ";" written after «c» makes the
// parser take the control statement and give up on «c» instead. In a list that is itself an
// ERROR node (a document the parser could not read as a script at all) all damage is shared.
std::vector<Damage> damage_of(TSNode parent, const std::vector<TSNode> &nodes) {
  std::vector<Damage> damage(nodes.size(),
                             is_kind(parent, NodeKind::error) ? Damage::shared : Damage::none);
  size_t run = 0;
  for (size_t i = 0; i <= nodes.size(); ++i) {
    if (i < nodes.size() &&
        !(is_kind(nodes[i], NodeKind::separator) && !ts_node_has_error(nodes[i]))) {
      continue;
    }
    size_t broken = 0;
    for (size_t j = run; j < i; ++j) {
      broken += ts_node_has_error(nodes[j]) ? 1 : 0;
    }
    for (size_t j = run; j < i && broken > 0; ++j) {
      const bool own = broken == 1 && ts_node_has_error(nodes[j]);
      damage[j] = std::max(damage[j], own ? Damage::own : Damage::shared);
    }
    run = i + 1;
  }
  return damage;
}

// The first top-level statement boundary at the start of a line before the first damaged
// top-level node (see damage_of; or before the statement in front of it, which an edit may join
// to it): the parser reads the document from there on as it reads a document of its own. 0 when
// the document has no such boundary, or is one ERROR node.
uint32_t recheck_start(TSNode root) {
  const std::vector<TSNode> nodes = children(root);
  const std::vector<Damage> damage = damage_of(root, nodes);
  size_t damaged = 0;
  while (damaged < nodes.size() && damage[damaged] == Damage::none) {
    ++damaged;
  }
  if (damaged == nodes.size()) {
    return 0;
  }
  for (size_t i = damaged == 0 ? 0 : damaged - 1; i > 0; --i) {
    if (ts_node_start_point(nodes[i]).column == 0 && !is_kind(nodes[i], NodeKind::separator)) {
      return ts_node_start_byte(nodes[i]);
    }
  }
  return 0;
}

} // namespace

struct Formatter::Pass {
  std::vector<lsp::TextEdit> edits;
  std::vector<std::pair<uint32_t, uint32_t>> bytes; // byte range of each edit
};

// The layout of one statement, or its text when it is too deep to lay out or (when tokens are
// checked) its layout would change a token, as q reads the text or as the grammar parses it.
std::string Formatter::format_statement(TSNode statement, uint64_t trailing) {
  const std::string_view original = text(statement);
  if (subtree_depth(statement) > kMaxLayoutDepth) {
    ++too_deep_statements_;
    return std::string(original);
  }
  level_ = 0;
  column_ = 0;
  trailing_ = trailing;
  std::string formatted = format_node(statement);
  trailing_ = 0;
  if (options_.check_tokens && formatted != original) {
    switch (token_check::read_statement(statement, source_, formatted)) {
    case token_check::StatementReading::same:
      break;
    case token_check::StatementReading::other_q_tokens: {
      ++lexical_rejections_;
      const TSPoint at = ts_node_start_point(statement);
      log::debug("tarvik::formatter",
                 "statement at {}:{} left as written: its layout reads as other q tokens",
                 at.row + 1, at.column + 1);
      return std::string(original);
    }
    case token_check::StatementReading::other_leaves:
      ++rejected_statements_;
      return std::string(original);
    }
  }
  return formatted;
}

// The pass over the statements of the document (and, when asked, of its namespace blocks). No
// pass ends damaged text with ";" or breaks a line next to it, or lays out a statement that
// shares its damage with another node (see damage_of); a careful pass also leaves the statements
// with errors of their own alone. So the parser's recovery sees what it saw before.
Formatter::Pass Formatter::format_statements(const TSTree *tree, bool careful) {
  Pass pass;
  auto end_position = [&](TSNode n) {
    return to_lsp_position(source_, ts_node_end_byte(n), ts_node_end_point(n));
  };
  auto add = [&](uint32_t start, uint32_t end, lsp::Range range, std::string new_text) {
    pass.edits.push_back({range, std::move(new_text)});
    pass.bytes.emplace_back(start, end);
  };
  // The statement lists still being walked: the document's, and those of the namespace blocks
  // entered (kept on a stack, since blocks can nest as deep as the input goes).
  struct StatementList {
    explicit StatementList(TSNode parent_node)
        : parent(parent_node), nodes(children(parent_node)), damage(damage_of(parent, nodes)) {}
    TSNode parent;
    std::vector<TSNode> nodes;
    std::vector<Damage> damage;
    size_t next = 0;
    std::optional<size_t> previous_named;
  };
  // True when the node after nodes[i] is another statement that starts on `row` and may be moved
  // to a line of its own: not a comment, not the zero-width end of a namespace block that is
  // missing its "\d" line, not damaged text (see damage_of), where the parser's recovery may
  // start on the line and reach the next one, and not a statement starting with "/" or "\",
  // which at the start of a line would begin a comment or a system command («f;/ g[x]» is
  // «f» and «/ g[x]», «f;\n/ g[x]» is «f» and a comment).
  auto statement_follows = [&](const StatementList &list, size_t i, uint32_t row) {
    const std::vector<TSNode> &nodes = list.nodes;
    if (i + 1 >= nodes.size() || start_row(nodes[i + 1]) != row || is_comment(nodes[i + 1]) ||
        is_empty(nodes[i + 1]) || list.damage[i + 1] != Damage::none ||
        is_kind(nodes[i + 1], NodeKind::namespace_end)) {
      return false;
    }
    const std::string_view next = text(nodes[i + 1]);
    return next.front() != '/' && next.front() != '\\';
  };
  // The first byte from `from` that is not a space or tab, or `to`.
  auto after_blanks = [&](uint32_t from, uint32_t to) {
    while (from < to && (source_[from] == ' ' || source_[from] == '\t')) {
      ++from;
    }
    return from;
  };
  std::vector<StatementList> lists;
  const TSNode root = ts_tree_root_node(tree);
  lists.emplace_back(root);
  while (!lists.empty()) {
    if (options_.cancel.cancelled()) {
      return {};
    }
    StatementList &list = lists.back();
    if (list.next == list.nodes.size()) {
      lists.pop_back();
      continue;
    }
    const size_t i = list.next++;
    const std::vector<TSNode> &nodes = list.nodes;
    const TSNode node = nodes[i];
    const NodeKind k = kind_of(node);
    const std::optional<size_t> before = list.previous_named;
    if (ts_node_is_named(node)) {
      list.previous_named = i;
    }

    if (k == NodeKind::separator) {
      std::string_view separator = text(node);
      if (separator.empty() || !is_valid_utf8(separator)) {
        if (before && ends_without_separator(kind_of(nodes[*before]))) {
          continue;
        }
        // Damaged text gets no ";": where the parser's recovery ends it is no statement end the
        // text shows, a ";" there can be taken into the damage (to be added again by every run)
        // or change how the parser recovers next time.
        const TSNode anchor = i > 0 ? nodes[i - 1] : list.parent;
        if (i > 0 ? list.damage[i - 1] != Damage::none : ts_node_has_error(anchor)) {
          continue;
        }
        // A line starting with "\\" is a system command to q, whatever the grammar made of it; a
        // ";" written at its end would become part of the command.
        if (i > 0 && ts_node_start_point(anchor).column == 0 && text(anchor).starts_with('\\')) {
          continue;
        }
        // A statement cut short by a syntax error can end in a comment of its own; a ";" written
        // there would become part of the comment.
        const uint32_t end = ts_node_end_byte(anchor);
        if (end > 0 && is_comment(ts_node_descendant_for_byte_range(anchor, end - 1, end))) {
          continue;
        }
        auto at = end_position(anchor);
        // Another statement right behind on the same line («if[a;b]c») goes on a line of its
        // own, as after a written ";", when only blanks stand between the two.
        if (statement_follows(list, i, end_row(anchor))) {
          const uint32_t stop = after_blanks(end, ts_node_start_byte(nodes[i + 1]));
          if (stop == ts_node_start_byte(nodes[i + 1])) {
            TSPoint stop_point = ts_node_end_point(anchor);
            stop_point.column += stop - end;
            add(end, stop, {at, to_lsp_position(source_, stop, stop_point)}, ";\n");
            continue;
          }
        }
        add(end, end, {at, at}, ";");
      } else if (separator == ";" && (i == 0 || list.damage[i - 1] == Damage::none) &&
                 statement_follows(list, i, end_row(node))) {
        // The line break takes the place of the blanks between the two statements.
        const uint32_t end = after_blanks(ts_node_end_byte(node), ts_node_start_byte(nodes[i + 1]));
        TSPoint end_point = ts_node_end_point(node);
        end_point.column += end - ts_node_end_byte(node);
        add(ts_node_start_byte(node), end,
            {to_lsp_position(source_, ts_node_start_byte(node), ts_node_start_point(node)),
             to_lsp_position(source_, end, end_point)},
            ";\n");
      }
      continue;
    }

    if (k == NodeKind::namespace_ && options_.namespaces && list.damage[i] != Damage::shared &&
        !(careful && list.damage[i] != Damage::none)) {
      lists.emplace_back(node);
      continue;
    }
    if (!is_statement(k)) {
      continue;
    }
    if (before && is_comment(nodes[*before]) &&
        text(nodes[*before]).find(kIgnoreDirective) != std::string_view::npos) {
      continue;
    }
    if (list.damage[i] == Damage::shared || (careful && list.damage[i] != Damage::none)) {
      continue;
    }
    // A separator right after the statement puts a ";" on its last line.
    const uint64_t trailing =
        i + 1 < nodes.size() && is_kind(nodes[i + 1], NodeKind::separator) ? 1 : 0;
    add(ts_node_start_byte(node), ts_node_end_byte(node), to_lsp_range(source_, node),
        format_statement(node, trailing));
  }
  return pass;
}

std::vector<lsp::TextEdit> Formatter::format_document(const TSTree *tree) {
  // Protocol positions count UTF-16 units, which text that is not UTF-8 does not have; the
  // editor never sends such text, and it is never touched.
  if (tree == nullptr || !is_valid_utf8(source_)) {
    return {};
  }
  Pass pass = format_statements(tree, false);
  const TSNode root = ts_tree_root_node(tree);
  if (options_.cancel.cancelled()) {
    return {};
  }
  if (options_.check_tokens && !pass.edits.empty() && ts_node_has_error(root)) {
    const uint32_t from = recheck_start(root);
    if (!token_check::document_keeps_tokens(tree, source_, pass.edits, pass.bytes, from)) {
      ++rejected_documents_;
      pass = format_statements(tree, true);
      if (!token_check::document_keeps_tokens(tree, source_, pass.edits, pass.bytes, from)) {
        pass.edits.clear();
      }
    }
  }
  return std::move(pass.edits);
}

} // namespace tarvik
