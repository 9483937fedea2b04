// The formatter's engine: rule dispatch, width and indentation helpers, and the top-level pass
// that turns the layout of each statement into text edits.
#include "formatter/Formatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "formatter/Layout.h"
#include "support/Log.h"
#include "syntax/Lexer.h"
#include "syntax/SourceCode.h"

namespace tarvik {

using namespace layout;

namespace {

bool is_one_of(std::string_view k, std::initializer_list<std::string_view> kinds) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// True when the layout rules must not take `node` apart and its text is copied as written:
// - a direct child is an `ERROR` node, or an empty element made of a token the parser made up
//   (a missing ":" in «{a;;b}», say): damaged code keeps its text, and such an element has no
//   place in the text that a layout could keep stable;
// - a direct child is a system command, which only works at the start of a line;
// - a direct child is a comment spanning several lines (a block comment), which only works when
//   it starts in column 0;
// - the node's rule writes out fixed parts rather than walking its children, and a comment sits
//   among them (a comment right after an opening bracket or an assignment's colon, say).
// Kept out of line: format_node sits on the recursion path, and this frame need not.
[[gnu::noinline]] bool must_copy(TSNode node) {
  const bool rebuilds_fixed_parts =
      is_one_of(kind(node), {"assignment", "return_statement", "call", "table", "dictionary"});
  bool copy = false;
  syntax::for_each_child(node, [&](TSNode child) {
    NodeKind k = kind_of(child);
    if (k == NodeKind::error || (ts_node_is_named(child) && k == NodeKind::system_statement) ||
        (ts_node_is_named(child) && is_empty(child) && ts_node_has_error(child))) {
      copy = true;
    } else if (is_comment(child)) {
      copy = rebuilds_fixed_parts || ts_node_start_point(child).row != end_row(child);
    }
    return !copy;
  });
  return copy;
}

// The text of a node copied as written. A node that starts or ends in an empty element reaches
// over blanks that belong between tokens: the parser places a missing token or value next to the
// following token («x!»'s missing value right before the "}" of «{x! }», the missing name of
// «} :» right before the ":»). Those blanks are left out, since the layout around the node writes
// its own. They include line breaks: once the layout has put a line break there, the empty
// element stays behind on the line before (a body laid out over several lines puts its "}" on a
// line of its own, and the missing value with it). Line breaks stay that end a comment or start
// a line with "/" or "\\", which only mean what they mean there.
std::string copied_text(const Formatter &formatter, TSNode node) {
  const std::string_view whole = formatter.text(node);
  std::string_view text = whole;
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  auto is_space = [&](char c) { return is_blank(c) || c == '\n' || c == '\r'; };
  TSNode first = node;
  for (uint32_t count = ts_node_child_count(first); count > 0; count = ts_node_child_count(first)) {
    first = ts_node_child(first, 0);
  }
  if (!ts_node_eq(first, node) && is_empty(first)) {
    std::string_view kept = text;
    while (!kept.empty() && is_space(kept.front())) {
      kept.remove_prefix(1);
    }
    if (kept.empty() || (kept.front() != '/' && kept.front() != '\\')) {
      text = kept;
    } else {
      while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
      }
    }
  }
  TSNode last = node;
  for (uint32_t count = ts_node_child_count(last); count > 0; count = ts_node_child_count(last)) {
    last = ts_node_child(last, count - 1);
  }
  if (!ts_node_eq(last, node) && is_empty(last)) {
    std::string_view kept = text;
    while (!kept.empty() && is_space(kept.back())) {
      kept.remove_suffix(1);
    }
    const auto end = static_cast<uint32_t>(ts_node_start_byte(node) +
                                           (kept.data() + kept.size() - whole.data()));
    if (!kept.empty() && is_comment(ts_node_descendant_for_byte_range(node, end - 1, end))) {
      while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
      }
    } else {
      text = kept;
    }
  }
  return std::string(text);
}

std::string dispatch(Formatter &formatter, TSNode node) {
  // A comment runs to the end of its line: nothing can follow it on a one-line layout.
  if (formatter.in_one_line_candidate() && is_comment(node)) {
    formatter.cannot_be_one_line();
  }
  if (must_copy(node)) {
    return copied_text(formatter, node);
  }
  switch (kind_of(node)) {
  case NodeKind::expression_statement:
    return format_expression_statement(formatter, node);
  case NodeKind::assignment:
    return format_assignment(formatter, node);
  case NodeKind::return_statement:
    return format_return_statement(formatter, node);
  case NodeKind::call:
    return format_call(formatter, node);
  case NodeKind::function_body:
    return format_function_body(formatter, node);
  case NodeKind::ctrl_statement:
  case NodeKind::function_ctrl_expression:
    return format_control_statement(formatter, node);
  case NodeKind::sql:
    return format_sql(formatter, node);
  case NodeKind::select_phase:
  case NodeKind::by_phase:
  case NodeKind::from_phase:
  case NodeKind::where_phase:
    return format_query_phase(formatter, node);
  case NodeKind::list:
    return format_list(formatter, node);
  case NodeKind::table:
    return format_table(formatter, node);
  case NodeKind::dictionary:
    return format_dictionary(formatter, node);
  case NodeKind::symbol_list:
    return format_symbol_list(formatter, node);
  default:
    break;
  }
  return std::string(formatter.text(node));
}

// True when `text` holds more than `budget` bytes that are not blanks: no layout of it on one
// line can be narrower than that. Stops counting as soon as the answer is known.
bool has_more_nonblank_bytes(std::string_view text, uint64_t budget) {
  uint64_t count = 0;
  for (char c : text) {
    if (c != ' ' && (c < '\t' || c > '\r') && ++count > budget) {
      return true;
    }
  }
  return false;
}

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

// A token of a parsed text: its kind (both symbol kinds count as one, since packing symbols
// turns a list's continuation symbol into a plain one) and its bytes.
struct Token {
  std::string_view kind;
  std::string_view text;
};

// The non-empty leaves below `node`, in document order.
std::vector<Token> tokens_of(TSNode node, std::string_view source) {
  std::vector<Token> tokens;
  syntax::walk(node, [&](TSNode leaf) {
    if (ts_node_child_count(leaf) == 0 && !is_empty(leaf)) {
      std::string_view k = kind(leaf);
      if (k == "constant_simple_symbol") {
        k = "constant_symbol";
      }
      uint32_t start = std::min<uint32_t>(ts_node_start_byte(leaf), uint32_t(source.size()));
      uint32_t end = std::min<uint32_t>(ts_node_end_byte(leaf), uint32_t(source.size()));
      tokens.push_back({k, source.substr(start, end - start)});
    }
    return syntax::Visit::descend;
  });
  return tokens;
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when `formatted`, standing in the document in place of `statement`, reads as the same
// tokens: it parses on its own into one statement without new syntax errors, and its leaves
// equal the statement's leaves apart from "," inserted by the symbol reflow. It must also start
// with a token and not end in a line break, so the text around the statement reads as before.
bool keeps_tokens(TSParser *parser, TSNode statement, std::string_view source,
                  std::string_view formatted) {
  if (formatted.empty() || is_blank(formatted.front())) {
    return false;
  }
  for (auto it = formatted.rbegin(); it != formatted.rend() && is_blank(*it); ++it) {
    if (*it == '\n') {
      return false;
    }
  }
  TSTree *tree = ts_parser_parse_string(parser, nullptr, formatted.data(),
                                        static_cast<uint32_t>(formatted.size()));
  if (tree == nullptr) {
    return false;
  }
  TSNode root = ts_tree_root_node(tree);
  bool same = ts_node_has_error(statement) || !ts_node_has_error(root);
  for (TSNode child : children(root)) {
    same = same && !is_kind(child, NodeKind::separator);
  }
  if (same) {
    std::vector<Token> before = tokens_of(statement, source);
    std::vector<Token> after = tokens_of(root, formatted);
    size_t i = 0;
    size_t j = 0;
    while (same && (i < before.size() || j < after.size())) {
      if (i < before.size() && j < after.size() && before[i].kind == after[j].kind &&
          before[i].text == after[j].text) {
        ++i;
        ++j;
      } else if (j < after.size() && after[j].text == ",") {
        ++j;
      } else {
        same = false;
      }
    }
  }
  ts_tree_delete(tree);
  return same;
}

const char *const kIgnoreDirective = "tarvik-ignore-formatter";

} // namespace

namespace layout {

size_t last_content_index(const std::vector<TSNode> &items) {
  for (size_t j = items.size(); j > 0; --j) {
    if (!is_comment(items[j - 1])) {
      return j - 1;
    }
  }
  return 0;
}

TSNode trailing_comment(const std::vector<TSNode> &items, size_t j) {
  if (j + 1 < items.size() && is_comment(items[j + 1]) &&
      start_row(items[j + 1]) == end_row(items[j])) {
    return items[j + 1];
  }
  return TSNode{};
}

bool is_own_line(const std::vector<TSNode> &items, size_t j) {
  return j == 0 || end_row(items[j - 1]) != start_row(items[j]);
}

bool append_trailing_comment(const Formatter &formatter, std::string &out,
                             const std::vector<TSNode> &items, size_t j) {
  const TSNode comment = trailing_comment(items, j);
  if (ts_node_is_null(comment)) {
    return false;
  }
  out += ' ';
  out += formatter.text(comment);
  return true;
}

bool append_own_line_comment(const Formatter &formatter, std::string &out,
                             const std::vector<TSNode> &items, size_t j, std::string_view indent) {
  if (!is_comment(items[j])) {
    return false;
  }
  if (is_own_line(items, j)) {
    out += indent;
    out += formatter.text(items[j]);
    out += '\n';
  }
  return true;
}

std::string format_at(Formatter &formatter, TSNode node, uint64_t level, uint64_t column,
                      uint64_t trailing) {
  ChildPosition position(formatter, level, column, trailing);
  return formatter.format_node(node);
}

uint64_t column_after(std::string_view text, uint64_t column) {
  const size_t line_feed = text.rfind('\n');
  return line_feed == std::string_view::npos ? column + text.size() : text.size() - line_feed - 1;
}

} // namespace layout

// A tab size of 0 means the configured indentation width. Indentation wider than a line is
// useless; the cap keeps a silly tab size from making every line megabytes long.
Formatter::Formatter(std::string_view source, uint64_t tab_size, FormatOptions options)
    : source_(source), options_(options), max_width_(std::max<uint64_t>(options.max_width, 1)),
      indent_width_(
          std::min<uint64_t>(tab_size != 0 ? tab_size : options.indent_width, max_width_)) {}

Formatter::~Formatter() {
  if (parser_ != nullptr) {
    ts_parser_delete(parser_);
  }
}

std::string Formatter::format_node(TSNode node) {
  rule_path_.push_back(ts_node_type(node));
  std::string produced = dispatch(*this, node);
  rule_path_.pop_back();
  return produced;
}

std::optional<std::string> Formatter::one_line_candidate(TSNode node, uint64_t room) {
  if (in_one_line_candidate()) {
    return format_node(node);
  }
  // Cheap test first: a layout never drops the text of a token, so a node with more printing
  // bytes than the room left is never tried, and candidates stay a line long.
  if (has_more_nonblank_bytes(text(node), room)) {
    return std::nullopt;
  }
  ++one_line_depth_;
  one_line_failed_ = false;
  std::string candidate = format_node(node);
  --one_line_depth_;
  const bool failed = one_line_failed_;
  one_line_failed_ = false;
  if (failed || candidate.size() > room || candidate.find('\n') != std::string::npos) {
    return std::nullopt;
  }
  return candidate;
}

uint64_t Formatter::room_at(uint64_t column) const {
  return column + trailing_ >= max_width_ ? 0 : max_width_ - column - trailing_;
}

std::optional<std::string> Formatter::one_line(TSNode node) {
  return one_line_candidate(node, room_at(column_));
}

std::optional<uint64_t> Formatter::one_line_width(TSNode node) {
  std::optional<std::string> line = one_line_candidate(node, max_width_);
  if (!line) {
    return std::nullopt;
  }
  return line->size();
}

bool Formatter::contains_comment(TSNode node) const {
  bool found = false;
  syntax::walk(node, [&](TSNode descendant) {
    found = is_comment(descendant);
    return found ? syntax::Visit::stop : syntax::Visit::descend;
  });
  return found;
}

std::string Formatter::indent_string(uint64_t k) const {
  return std::string((level_ + k) * indent_width_, ' ');
}

std::string Formatter::closing_indent() const {
  return level_ == 0 ? std::string(" ") : std::string(level_ * indent_width_, ' ');
}

// Bytes that are not UTF-8 are copied as they stand rather than as nothing, so no byte is ever
// lost (format_document leaves such documents alone anyway).
std::string_view Formatter::text(TSNode node) const {
  size_t start = std::min<size_t>(ts_node_start_byte(node), source_.size());
  size_t end = std::min<size_t>(std::max<size_t>(ts_node_end_byte(node), start), source_.size());
  return source_.substr(start, end - start);
}

bool Formatter::inside_query() const {
  return std::any_of(rule_path_.begin(), rule_path_.end(), [](const char *k) {
    return is_one_of(k, {"sql", "select_phase", "by_phase", "from_phase", "where_phase"});
  });
}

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
    // First the reading q gives the text, which the grammar does not fully model (white space
    // before "/" and "-", touching names and literals), then the grammar's own tokens.
    if (!syntax::same_q_tokens(original, formatted)) {
      ++lexical_rejections_;
      const TSPoint at = ts_node_start_point(statement);
      log::debug("tarvik::formatter",
                 "statement at {}:{} left as written: its layout reads as other q tokens",
                 at.row + 1, at.column + 1);
      return std::string(original);
    }
    if (parser_ == nullptr) {
      parser_ = ts_parser_new();
      ts_parser_set_language(parser_, ts_tree_language(statement.tree));
    }
    if (!keeps_tokens(parser_, statement, source_, formatted)) {
      ++rejected_statements_;
      return std::string(original);
    }
  }
  return formatted;
}

namespace {

// Kinds after which a line end needs no ";": the line holds no statement of its own.
bool ends_without_separator(std::string_view k) {
  return is_one_of(k, {"system_statement", "embedded_code", "comment", "namespace",
                       "namespace_start", "global_identifier"});
}

bool is_statement(std::string_view k) {
  return k == "expression_statement" || k == "ctrl_statement" || k == "function_ctrl_expression";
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

} // namespace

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
    StatementList &list = lists.back();
    if (list.next == list.nodes.size()) {
      lists.pop_back();
      continue;
    }
    const size_t i = list.next++;
    const std::vector<TSNode> &nodes = list.nodes;
    const TSNode node = nodes[i];
    const std::string_view k = kind(node);
    const std::optional<size_t> before = list.previous_named;
    if (ts_node_is_named(node)) {
      list.previous_named = i;
    }

    if (k == "separator" && ts_node_is_named(node)) {
      std::string_view separator = text(node);
      if (separator.empty() || !is_valid_utf8(separator)) {
        if (before && ends_without_separator(kind(nodes[*before]))) {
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

    if (k == "namespace" && options_.namespaces && list.damage[i] != Damage::shared &&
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

namespace {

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

// How the parser read a text from byte `from` on: its tokens, and where its recovery put the
// damage, as token positions (the number of tokens of the reading before it): the token range
// of every ERROR node and the place and kind of every token it made up.
struct Reading {
  std::vector<Token> tokens;
  std::vector<std::pair<size_t, size_t>> errors;
  std::vector<std::pair<size_t, std::string_view>> missing;
};

Reading read_recovery(TSNode root, std::string_view source, uint32_t from) {
  Reading reading;
  std::vector<size_t> error_starts; // token positions of the ERROR nodes entered
  syntax::walk(
      root,
      [&](TSNode node) {
        // Nodes wholly before `from` are not part of the reading.
        if (ts_node_start_byte(node) < from && ts_node_end_byte(node) <= from) {
          return syntax::Visit::skip;
        }
        if (ts_node_is_missing(node)) {
          reading.missing.emplace_back(reading.tokens.size(), kind(node));
        } else if (ts_node_child_count(node) == 0 && !is_empty(node)) {
          const uint32_t start =
              std::min<uint32_t>(ts_node_start_byte(node), uint32_t(source.size()));
          const uint32_t end = std::min<uint32_t>(ts_node_end_byte(node), uint32_t(source.size()));
          if (start >= from) {
            reading.tokens.push_back({kind(node), source.substr(start, end - start)});
          }
        }
        if (is_kind(node, NodeKind::error)) {
          error_starts.push_back(reading.tokens.size());
        }
        return syntax::Visit::descend;
      },
      [&](TSNode node) {
        if (is_kind(node, NodeKind::error)) {
          reading.errors.emplace_back(error_starts.back(), reading.tokens.size());
          error_starts.pop_back();
        }
      });
  return reading;
}

// True when the document with the edits applied reads as the same tokens (texts only; ";" and
// "," may be added) and the parser recovers from its errors in the same places: the same tokens
// fall into ERROR nodes and the same tokens are made up at the same places. Used for damaged
// documents, where the parser's recovery can reach across statements, so that checking each
// statement on its own is not enough; an edit that moves the damage (a ";" that lets the parser
// take a statement it gave up on before, say) would make the next run format differently.
// Statements before the first damaged one read as they did (each was checked on its own), so
// only the text from `from`, a boundary of the parser's view, is parsed again.
bool document_keeps_tokens(TSParser *parser, const TSTree *tree, std::string_view source,
                           const std::vector<lsp::TextEdit> &edits,
                           const std::vector<std::pair<uint32_t, uint32_t>> &bytes, uint32_t from) {
  std::string text;
  size_t done = from;
  for (size_t e = 0; e < edits.size(); ++e) {
    auto [start, end] = bytes[e];
    if (start < from) {
      continue;
    }
    text.append(source.substr(done, start - done));
    text += edits[e].newText;
    done = end;
  }
  text.append(source.substr(std::min(done, source.size())));
  TSTree *after =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  if (after == nullptr) {
    return false;
  }
  const Reading before = read_recovery(ts_tree_root_node(tree), source, from);
  Reading after_reading = read_recovery(ts_tree_root_node(after), text, 0);
  ts_tree_delete(after);
  const std::vector<Token> &a = before.tokens;
  const std::vector<Token> &b = after_reading.tokens;
  // kept[j]: how many tokens of `b` before position j are tokens of `a`, so positions in `b`
  // compare with positions in `a` whatever ";" and "," the edits added.
  std::vector<size_t> kept(b.size() + 1, 0);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i].text == b[j].text) {
      ++i;
      ++j;
      kept[j] = kept[j - 1] + 1;
    } else if (j < b.size() && (b[j].text == ";" || b[j].text == ",")) {
      ++j;
      kept[j] = kept[j - 1];
    } else {
      return false;
    }
  }
  for (auto &[start, end] : after_reading.errors) {
    start = kept[start];
    end = kept[end];
  }
  for (auto &place : after_reading.missing) {
    place.first = kept[place.first];
  }
  return before.errors == after_reading.errors && before.missing == after_reading.missing;
}

} // namespace

std::vector<lsp::TextEdit> format_document(Formatter &formatter, const TSTree *tree) {
  // Protocol positions count UTF-16 units, which text that is not UTF-8 does not have; the
  // editor never sends such text, and it is never touched.
  if (tree == nullptr || !is_valid_utf8(formatter.source_)) {
    return {};
  }
  Formatter::Pass pass = formatter.format_statements(tree, false);
  const TSNode root = ts_tree_root_node(tree);
  if (formatter.options_.check_tokens && !pass.edits.empty() && ts_node_has_error(root)) {
    if (formatter.parser_ == nullptr) {
      formatter.parser_ = ts_parser_new();
      ts_parser_set_language(formatter.parser_, ts_tree_language(tree));
    }
    const uint32_t from = recheck_start(root);
    if (!document_keeps_tokens(formatter.parser_, tree, formatter.source_, pass.edits, pass.bytes,
                               from)) {
      ++formatter.rejected_documents_;
      pass = formatter.format_statements(tree, true);
      if (!document_keeps_tokens(formatter.parser_, tree, formatter.source_, pass.edits, pass.bytes,
                                 from)) {
        pass.edits.clear();
      }
    }
  }
  return std::move(pass.edits);
}

} // namespace tarvik
