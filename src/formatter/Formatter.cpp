// The formatter's layout engine: rule dispatch, one-line candidates, width and indentation, and
// the helpers the rules share. The rules themselves are in Statements.cpp and Collections.cpp,
// the pass over a document in DocumentPass.cpp.
#include "formatter/Formatter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "formatter/Layout.h"

namespace tarvik {

using namespace layout;

namespace {

// Kinds whose rules write out fixed parts (brackets, the colon of an assignment) rather than
// walking their children.
bool rebuilds_fixed_parts_kind(NodeKind k) {
  switch (k) {
  case NodeKind::assignment:
  case NodeKind::return_statement:
  case NodeKind::call:
  case NodeKind::table:
  case NodeKind::dictionary:
    return true;
  default:
    return false;
  }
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
[[gnu::noinline]] bool must_copy(TSNode node, NodeKind node_kind) {
  const bool rebuilds_fixed_parts = rebuilds_fixed_parts_kind(node_kind);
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

std::string dispatch(Formatter &formatter, TSNode node, NodeKind k) {
  // A comment runs to the end of its line: nothing can follow it on a one-line layout.
  if (formatter.in_one_line_candidate() && is_comment(node)) {
    formatter.cannot_be_one_line();
  }
  if (must_copy(node, k)) {
    return copied_text(formatter, node);
  }
  switch (k) {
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

bool is_query_kind(NodeKind k) {
  switch (k) {
  case NodeKind::sql:
  case NodeKind::select_phase:
  case NodeKind::by_phase:
  case NodeKind::from_phase:
  case NodeKind::where_phase:
    return true;
  default:
    return false;
  }
}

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
    : source_(source), options_(std::move(options)),
      max_width_(std::max<uint64_t>(options_.max_width, 1)),
      indent_width_(
          std::min<uint64_t>(tab_size != 0 ? tab_size : options_.indent_width, max_width_)) {}

std::string Formatter::format_node(TSNode node) {
  const NodeKind k = kind_of(node);
  const uint32_t query = is_query_kind(k) ? 1 : 0;
  query_depth_ += query;
  std::string produced = dispatch(*this, node, k);
  query_depth_ -= query;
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

} // namespace tarvik
