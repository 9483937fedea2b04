// The formatter's engine: rule dispatch, width and indentation helpers, and the top-level pass
// that turns the layout of each statement into text edits.
#include "formatter/Formatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "analyzer/SourceCode.h"
#include "formatter/Layout.h"

namespace tarvik {

using namespace layout;

namespace {

// What `node` contributes to a width estimate: its length with every run of white space
// collapsed to one space, plus 5 %, plus one for a separator.
uint64_t estimated_child_width(std::string_view text) {
  uint64_t chars = 0;
  uint64_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    if (is_unicode_space(next_codepoint(text, i))) {
      in_word = false;
    } else {
      ++chars;
      if (!in_word) {
        ++words;
      }
      in_word = true;
    }
  }
  double estimate = std::floor(1.05 * static_cast<double>(chars + (words > 0 ? words - 1 : 0)));
  constexpr double kMax = static_cast<double>(std::numeric_limits<uint64_t>::max());
  if (!(estimate < kMax)) {
    return std::numeric_limits<uint64_t>::max();
  }
  auto width = static_cast<uint64_t>(estimate);
  return width == std::numeric_limits<uint64_t>::max() ? width : width + 1;
}

bool is_one_of(std::string_view k, std::initializer_list<std::string_view> kinds) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// True when the layout rules must not take `node` apart and its text is copied as written:
// - a direct child is an `ERROR` node (damaged code keeps its text);
// - a direct child is a system command, which only works at the start of a line;
// - a direct child is a comment spanning several lines (a block comment), which only works when
//   it starts in column 0;
// - the node's rule writes out fixed parts rather than walking its children, and a comment sits
//   among them (a comment right after an opening bracket or an assignment's colon, say).
// Kept out of line: format_node sits on the recursion path, and this frame need not.
[[gnu::noinline]] bool must_copy(TSNode node) {
  const bool rebuilds_fixed_parts =
      is_one_of(kind(node), {"assignment", "return_statement", "call", "table", "dictionary"});
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  bool copy = false;
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      std::string_view k = kind(child);
      if (k == "ERROR" || (ts_node_is_named(child) && k == "system_statement")) {
        copy = true;
      } else if (is_comment(child)) {
        copy = rebuilds_fixed_parts || ts_node_start_point(child).row != end_row(child);
      }
    } while (!copy && ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return copy;
}

void dispatch(Formatter &f, TSNode node) {
  if (must_copy(node)) {
    f.output += f.text(node);
    return;
  }
  std::string_view k = kind(node);
  if (k == "expression_statement") {
    format_expression_statement(f, node);
  } else if (k == "assignment") {
    format_assignment(f, node);
  } else if (k == "return_statement") {
    format_return_statement(f, node);
  } else if (k == "call") {
    format_call(f, node);
  } else if (k == "function_body") {
    format_function_body(f, node);
  } else if (k == "ctrl_statement" || k == "function_ctrl_expression") {
    format_control_statement(f, node);
  } else if (k == "sql") {
    format_sql(f, node);
  } else if (k == "select_phase" || k == "by_phase" || k == "from_phase" || k == "where_phase") {
    format_query_phase(f, node);
  } else if (k == "list") {
    format_list(f, node);
  } else if (k == "table") {
    format_table(f, node);
  } else if (k == "dictionary") {
    format_dictionary(f, node);
  } else if (k == "symbol_list") {
    format_symbol_list(f, node);
  } else {
    f.output += f.text(node);
  }
}

// Depth of the deepest node below `node` (0 for a leaf), counted without recursion.
uint32_t subtree_depth(TSNode node) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  uint32_t depth = 0;
  uint32_t deepest = 0;
  while (true) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      deepest = std::max(deepest, ++depth);
      continue;
    }
    while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
      ts_tree_cursor_goto_parent(&cursor);
      --depth;
    }
    if (depth == 0) {
      break;
    }
  }
  ts_tree_cursor_delete(&cursor);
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
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  uint32_t depth = 0;
  while (true) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    TSNode leaf = ts_tree_cursor_current_node(&cursor);
    if (!is_empty(leaf)) {
      std::string_view k = kind(leaf);
      if (k == "constant_simple_symbol") {
        k = "constant_symbol";
      }
      uint32_t start = std::min<uint32_t>(ts_node_start_byte(leaf), uint32_t(source.size()));
      uint32_t end = std::min<uint32_t>(ts_node_end_byte(leaf), uint32_t(source.size()));
      tokens.push_back({k, source.substr(start, end - start)});
    }
    while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
      ts_tree_cursor_goto_parent(&cursor);
      --depth;
    }
    if (depth == 0) {
      break;
    }
  }
  ts_tree_cursor_delete(&cursor);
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
    same = same && !is_kind(child, "separator");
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

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  out.reserve(ts_node_child_count(node));
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  out.reserve(ts_node_named_child_count(node));
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child)) {
        out.push_back(child);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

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

bool append_trailing_comment(const Formatter &f, std::string &t, const std::vector<TSNode> &items,
                             size_t j) {
  const TSNode comment = trailing_comment(items, j);
  if (ts_node_is_null(comment)) {
    return false;
  }
  t += ' ';
  t += f.text(comment);
  return true;
}

bool append_own_line_comment(const Formatter &f, std::string &t, const std::vector<TSNode> &items,
                             size_t j, std::string_view indent) {
  if (!is_comment(items[j])) {
    return false;
  }
  if (is_own_line(items, j)) {
    t += indent;
    t += f.text(items[j]);
    t += '\n';
  }
  return true;
}

std::string format_at(Formatter &f, TSNode node, uint64_t level, uint64_t column) {
  ChildPosition position(f, level, column);
  return f.format_node(node);
}

bool inside_query(const Formatter &f) {
  return std::any_of(f.path.begin(), f.path.end(), [](const char *k) {
    return is_one_of(k, {"sql", "select_phase", "by_phase", "from_phase", "where_phase"});
  });
}

} // namespace layout

// A tab size of 0 means the default of 2. Indentation wider than a line is useless; the cap keeps
// a silly tab size from making every line megabytes long.
Formatter::Formatter(std::string_view source_text, uint64_t indent)
    : source(source_text), indent_width(indent == 0 ? 2 : std::min<uint64_t>(indent, 100)) {}

std::string Formatter::format_node(TSNode node) {
  std::string saved = std::move(output);
  output.clear();
  path.push_back(ts_node_type(node));
  dispatch(*this, node);
  path.pop_back();
  std::string produced = std::move(output);
  output = std::move(saved);
  return produced;
}

uint64_t Formatter::estimate_width(TSNode node) const {
  if (ts_node_named_child_count(node) == 0) {
    return text(node).size();
  }
  uint64_t sum = 0;
  for (TSNode child : named_children(node)) {
    uint64_t w = estimated_child_width(text(child));
    sum = w > std::numeric_limits<uint64_t>::max() - sum ? std::numeric_limits<uint64_t>::max()
                                                         : sum + w;
  }
  return sum;
}

bool Formatter::contains_comment(TSNode node) const {
  if (is_comment(node)) {
    return true;
  }
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  uint32_t depth = 0;
  bool found = false;
  while (!found) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
    } else {
      while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
        ts_tree_cursor_goto_parent(&cursor);
        --depth;
      }
      if (depth == 0) {
        break;
      }
    }
    found = is_comment(ts_tree_cursor_current_node(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

std::string Formatter::indent_string(uint64_t k) const {
  return std::string((level + k) * indent_width, ' ');
}

std::string Formatter::closing_indent() const {
  return level == 0 ? std::string(" ") : std::string(level * indent_width, ' ');
}

// Bytes that are not UTF-8 are copied as they stand rather than as nothing, so no byte is ever
// lost (format_document leaves such documents alone anyway).
std::string_view Formatter::text(TSNode node) const {
  size_t start = std::min<size_t>(ts_node_start_byte(node), source.size());
  size_t end = std::min<size_t>(std::max<size_t>(ts_node_end_byte(node), start), source.size());
  return source.substr(start, end - start);
}

namespace {

struct Pass {
  std::vector<lsp::TextEdit> edits;
  std::vector<std::pair<uint32_t, uint32_t>> bytes; // byte range of each edit
};

// The top-level pass. A careful pass leaves statements with syntax errors alone and ends no
// damaged statement with ";", so that the parser's recovery sees what it saw before.
Pass top_level_pass(Formatter &f, const TSTree *tree, TSParser *&parser, bool careful) {
  Pass pass;
  TSNode root = ts_tree_root_node(tree);
  const std::vector<TSNode> kids = children(root);
  auto end_position = [&](TSNode n) {
    return to_lsp_position(f.source, ts_node_end_byte(n), ts_node_end_point(n));
  };
  auto add = [&](uint32_t start, uint32_t end, lsp::Range range, std::string text) {
    pass.edits.push_back({range, std::move(text)});
    pass.bytes.emplace_back(start, end);
  };
  std::optional<size_t> previous_named;
  for (size_t i = 0; i < kids.size(); ++i) {
    const TSNode c = kids[i];
    const std::string_view k = kind(c);
    const std::optional<size_t> before = previous_named;
    if (ts_node_is_named(c)) {
      previous_named = i;
    }

    if (k == "separator" && ts_node_is_named(c)) {
      std::string_view t = f.text(c);
      if (t.empty() || !is_valid_utf8(t)) {
        if (before && is_one_of(kind(kids[*before]),
                                {"system_statement", "embedded_code", "comment", "namespace"})) {
          continue;
        }
        const TSNode anchor = i > 0 ? kids[i - 1] : root;
        if (careful && ts_node_has_error(anchor)) {
          continue;
        }
        // A statement cut short by a syntax error can end in a comment of its own; a ";" written
        // there would become part of the comment.
        const uint32_t end = ts_node_end_byte(anchor);
        if (end > 0 && is_comment(ts_node_descendant_for_byte_range(anchor, end - 1, end))) {
          continue;
        }
        auto at = end_position(anchor);
        add(end, end, {at, at}, ";");
      } else if (t == ";" && i + 1 < kids.size() && start_row(kids[i + 1]) == end_row(c) &&
                 !is_comment(kids[i + 1])) {
        add(ts_node_start_byte(c), ts_node_end_byte(c), to_lsp_range(f.source, c), ";\n");
      }
      continue;
    }

    if (k != "expression_statement" && k != "ctrl_statement" && k != "function_ctrl_expression") {
      continue;
    }
    if (before && is_comment(kids[*before]) &&
        f.text(kids[*before]).find(kIgnoreDirective) != std::string_view::npos) {
      continue;
    }
    if (careful && ts_node_has_error(c)) {
      continue;
    }
    f.level = 0;
    f.column = 0;
    const std::string_view original = f.text(c);
    std::string formatted;
    if (subtree_depth(c) > kMaxLayoutDepth) {
      ++f.too_deep_statements;
      formatted = original;
    } else {
      formatted = f.format_node(c);
      if (f.verify && formatted != original) {
        if (parser == nullptr) {
          parser = ts_parser_new();
          ts_parser_set_language(parser, ts_tree_language(tree));
        }
        if (!keeps_tokens(parser, c, f.source, formatted)) {
          ++f.rejected_statements;
          formatted = original;
        }
      }
    }
    add(ts_node_start_byte(c), ts_node_end_byte(c), to_lsp_range(f.source, c),
        std::move(formatted));
  }
  return pass;
}

// True when the document with the edits applied reads as the same tokens (texts only; ";" and
// "," may be added). Used for damaged documents, where the parser's recovery can reach across
// statements, so that checking each statement on its own is not enough.
bool document_keeps_tokens(TSParser *parser, const TSTree *tree, std::string_view source,
                           const Pass &pass) {
  std::string text;
  size_t done = 0;
  for (size_t e = 0; e < pass.edits.size(); ++e) {
    auto [start, end] = pass.bytes[e];
    text.append(source.substr(done, start - done));
    text += pass.edits[e].newText;
    done = end;
  }
  text.append(source.substr(std::min(done, source.size())));
  TSTree *after =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  if (after == nullptr) {
    return false;
  }
  std::vector<Token> a = tokens_of(ts_tree_root_node(tree), source);
  std::vector<Token> b = tokens_of(ts_tree_root_node(after), text);
  ts_tree_delete(after);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i].text == b[j].text) {
      ++i;
      ++j;
    } else if (j < b.size() && (b[j].text == ";" || b[j].text == ",")) {
      ++j;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

std::vector<lsp::TextEdit> format_document(Formatter &f, const TSTree *tree) {
  // Protocol positions count UTF-16 units, which text that is not UTF-8 does not have; the
  // editor never sends such text, and it is never touched.
  if (tree == nullptr || !is_valid_utf8(f.source)) {
    return {};
  }
  TSParser *parser = nullptr;
  Pass pass = top_level_pass(f, tree, parser, false);
  if (f.verify && !pass.edits.empty() && ts_node_has_error(ts_tree_root_node(tree))) {
    if (parser == nullptr) {
      parser = ts_parser_new();
      ts_parser_set_language(parser, ts_tree_language(tree));
    }
    if (!document_keeps_tokens(parser, tree, f.source, pass)) {
      ++f.rejected_documents;
      pass = top_level_pass(f, tree, parser, true);
      if (!document_keeps_tokens(parser, tree, f.source, pass)) {
        pass.edits.clear();
      }
    }
  }
  if (parser != nullptr) {
    ts_parser_delete(parser);
  }
  return std::move(pass.edits);
}

} // namespace tarvik
