// Layout of lists, tables, dictionaries, symbol lists and queries.
#include <algorithm>
#include <optional>

#include "formatter/Layout.h"

namespace tarvik::layout {

namespace {

// Cells wider than this are not padded: such a list keeps the plain multi-line layout.
constexpr size_t kMaxCellWidth = 65535;

size_t char_count(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The cells of each row when `items` form a matrix list (every non-comment item a single inner
// list, all of the same non-zero length, none holding comments or syntax errors); else empty.
std::vector<std::vector<TSNode>> matrix_rows(const Formatter &formatter,
                                             const std::vector<TSNode> &items) {
  std::vector<std::vector<TSNode>> rows;
  if (items.size() < 2) {
    return rows;
  }
  for (TSNode item : items) {
    if (is_comment(item)) {
      continue;
    }
    const std::vector<TSNode> inner = named_children(item);
    if (inner.size() != 1 || !is_kind(inner[0], NodeKind::list) || ts_node_has_error(item) ||
        formatter.contains_comment(inner[0])) {
      return {};
    }
    rows.push_back(named_children(inner[0]));
    if (rows.back().empty() || rows.back().size() != rows.front().size()) {
      return {};
    }
  }
  return rows;
}

// The rows of a matrix list with every cell padded to its column's widest text, so that the
// "; " separators line up; empty when a padded row would not fit on its line (with its ";").
std::vector<std::string> aligned_rows(const Formatter &formatter,
                                      const std::vector<std::vector<TSNode>> &rows,
                                      uint64_t indent) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto &row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], char_count(formatter.text(row[c])));
    }
  }
  if (std::any_of(widths.begin(), widths.end(), [](size_t w) { return w > kMaxCellWidth; })) {
    return {};
  }
  std::vector<std::string> lines;
  for (const auto &cells : rows) {
    std::string line = "(";
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) {
        line += "; ";
      }
      const std::string_view cell = formatter.text(cells[c]);
      line += cell;
      const size_t chars = char_count(cell);
      if (chars < widths[c]) {
        line.append(widths[c] - chars, ' ');
      }
    }
    line += ')';
    if (indent + line.size() + 1 > formatter.max_width()) {
      return {};
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// One section of a multi-line table: the key columns or the columns, one per line.
void table_section(Formatter &formatter, std::string &out, TSNode section) {
  const std::vector<TSNode> items = named_children(section);
  const size_t last = last_content_index(items);
  const std::string ind1 = formatter.indent_string(1);
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (is_comment(item)) {
      out += is_own_line(items, j) ? ind1 : std::string(" ");
      out += formatter.text(item);
      out += '\n';
      continue;
    }
    if (ts_node_is_missing(item)) {
      out += j < last ? ";\n" : "\n";
      continue;
    }
    out += ind1;
    out += format_at(formatter, item, formatter.level() + 1, ind1.size(), j < last ? 1 : 0);
    if (j < last) {
      out += ';';
    }
    if (ts_node_is_null(trailing_comment(items, j))) {
      out += '\n';
    }
  }
}

std::string joined_columns(Formatter &formatter, TSNode section) {
  std::string out;
  bool first = true;
  for (TSNode item : named_children(section)) {
    if (!first) {
      out += "; ";
    }
    first = false;
    out += formatter.format_node(item);
  }
  return out;
}

// True when nothing but comments follows `node` up to the end of its statement.
bool is_last_in_statement(TSNode node) {
  TSNode n = node;
  while (true) {
    for (TSNode s = ts_node_next_named_sibling(n); !ts_node_is_null(s);
         s = ts_node_next_named_sibling(s)) {
      if (!is_comment(s)) {
        return false;
      }
    }
    TSNode parent = ts_node_parent(n);
    if (ts_node_is_null(parent)) {
      return true;
    }
    const NodeKind k = kind_of(parent);
    if (k == NodeKind::ctrl_statement || k == NodeKind::expression_statement ||
        k == NodeKind::function_ctrl_expression) {
      return true;
    }
    n = parent;
  }
}

// The rule's text when a one-line candidate is being produced and the node has a one-line
// layout; `nullopt` when the rule must go on and choose. Records the failure of a candidate for
// a node that must take several lines.
template <typename OneLine>
std::optional<std::string> candidate_or_one_line(Formatter &formatter, TSNode node,
                                                 bool always_multi_line, OneLine one_line) {
  if (formatter.in_one_line_candidate()) {
    if (always_multi_line) {
      formatter.cannot_be_one_line();
      return std::string(formatter.text(node));
    }
    return one_line();
  }
  if (!always_multi_line) {
    return formatter.one_line(node);
  }
  return std::nullopt;
}

} // namespace

std::string format_list(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> items = named_children(node);
  const uint64_t start_level = formatter.level();
  // (a; b; c)
  auto one_line = [&] {
    std::string out = "(";
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        // An empty place («(a;)», «(a;;b)») gets no space of its own.
        out += is_empty(items[j]) ? ";" : "; ";
      }
      out += formatter.format_node(items[j]);
    }
    out += ')';
    return out;
  };
  if (auto line =
          candidate_or_one_line(formatter, node, formatter.contains_comment(node), one_line)) {
    return std::move(*line);
  }

  const size_t last = last_content_index(items);
  const std::string ind1 = formatter.indent_string(1);
  std::string out = "(\n";
  const std::vector<std::vector<TSNode>> rows = matrix_rows(formatter, items);
  const std::vector<std::string> aligned =
      rows.empty() ? std::vector<std::string>{} : aligned_rows(formatter, rows, ind1.size());
  size_t row_index = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (append_own_line_comment(formatter, out, items, j, ind1)) {
      continue;
    }
    if (!aligned.empty()) {
      out += ind1;
      out += aligned[row_index++];
    } else if (ts_node_has_error(item)) {
      if (is_empty(item)) {
        continue;
      }
      out += ind1;
      out += formatter.text(item);
    } else {
      out += ind1;
      out += format_at(formatter, item, start_level + 1, ind1.size(), j < last ? 1 : 0);
    }
    if (j < last) {
      out += ';';
    }
    append_trailing_comment(formatter, out, items, j);
    out += '\n';
  }
  out += formatter.closing_indent();
  out += ')';
  return out;
}

std::string format_table(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  if (named.empty()) {
    return std::string(formatter.text(node));
  }
  const bool keyed = is_kind(named[0], NodeKind::key_columns);
  const TSNode columns = keyed ? (named.size() > 1 ? named[1] : TSNode{}) : named[0];
  if (ts_node_is_null(columns) || !is_kind(columns, NodeKind::columns)) {
    return std::string(formatter.text(node));
  }
  // A ";" written after the key bracket stays: ([k: ...]; c1: ...).
  bool key_separator = false;
  syntax::for_each_child(node, [&](TSNode child) {
    key_separator = key_separator || (!ts_node_is_named(child) && formatter.text(child) == ";");
  });
  // ([k: ...] c1: ...; c2: ...) and ([]c1: ...; c2: ...)
  auto one_line = [&] {
    std::string out = "(";
    if (keyed) {
      out += '[';
      out += joined_columns(formatter, named[0]);
      out += key_separator ? "]; " : "]";
    } else {
      out += key_separator ? "[]; " : "[]";
    }
    out += joined_columns(formatter, columns);
    out += ')';
    return out;
  };
  if (auto line =
          candidate_or_one_line(formatter, node, formatter.contains_comment(node), one_line)) {
    return std::move(*line);
  }
  std::string out = "(";
  if (keyed) {
    out += "[\n";
    table_section(formatter, out, named[0]);
    out += formatter.closing_indent();
    out += key_separator ? "];\n" : "]\n";
  } else {
    out += key_separator ? "[];\n" : "[]\n";
  }
  table_section(formatter, out, columns);
  out += formatter.closing_indent();
  out += ')';
  return out;
}

std::string format_dictionary(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  // k writes "!" as an anonymous token; only the q shape (key, `bang_operator`, value) is laid
  // out, anything else keeps its text.
  if (named.size() == 2 && is_kind(named[1], NodeKind::bang_operator)) {
    // A dictionary mark with nothing after it («`a`b!»): the keys and "!" in a row.
    return format_at(formatter, named[0], formatter.level(), formatter.column(),
                     formatter.trailing() + 1) +
           "!";
  }
  if (named.size() != 3 || !is_kind(named[1], NodeKind::bang_operator)) {
    return std::string(formatter.text(node));
  }
  const uint64_t start_level = formatter.level();
  const uint64_t start_column = formatter.column();
  const TSNode key = named[0];
  const TSNode value = named[2];
  const uint64_t max_width = formatter.max_width();
  // key!value, each part where the one before it ends.
  // A value starting with ":" keeps a blank after the "!": "!:" would be another operator.
  auto in_a_row = [&] {
    std::string out;
    for (size_t j = 0; j < named.size(); ++j) {
      if (j == 2 && formatter.text(value).starts_with(':')) {
        out += ' ';
      }
      out += format_at(formatter, named[j], start_level, column_after(out, start_column),
                       j + 1 < named.size() ? 0 : formatter.trailing());
    }
    return out;
  };
  if (formatter.in_one_line_candidate()) {
    return in_a_row();
  }
  // One candidate, measured where the dictionary starts and on a line of its own below.
  const std::string ind1 = formatter.indent_string(1);
  const uint64_t room_here = formatter.room_at(start_column);
  const uint64_t room_below = formatter.room_at(ind1.size());
  std::optional<std::string> line =
      formatter.one_line_candidate(node, std::max(room_here, room_below));
  if (line && line->size() <= room_here) {
    return std::move(*line);
  }
  // Values starting with "/" are never broken: after a line break they would read as a comment.
  if (formatter.text(value).starts_with("/")) {
    return in_a_row();
  }
  std::string out;
  if (line) {
    // Moves to the next line, where it fits.
    out += '\n';
    out += ind1;
    out += *line;
  } else if (start_column > max_width * 66 / 100) {
    // Far right: moves to the next line, and the values to the one after.
    const std::string ind2 = formatter.indent_string(2);
    out += '\n';
    out += ind1;
    out += format_at(formatter, key, start_level + 1, ind1.size(), 1);
    out += "!\n";
    out += ind2;
    out += format_at(formatter, value, start_level + 2, ind2.size(), formatter.trailing());
  } else {
    // Stays: the keys here, the values on the next line.
    out += format_at(formatter, key, start_level, start_column, 1);
    out += "!\n";
    out += ind1;
    out += format_at(formatter, value, start_level + 1, ind1.size(), formatter.trailing());
  }
  return out;
}

std::string format_symbol_list(Formatter &formatter, TSNode node) {
  const std::string_view text = formatter.text(node);
  if (formatter.in_one_line_candidate() || formatter.inside_query() ||
      formatter.column() + text.size() + formatter.trailing() <= formatter.max_width() ||
      !is_last_in_statement(node)) {
    return std::string(text);
  }
  std::vector<ReflowToken> tokens;
  for (TSNode symbol : named_children(node)) {
    tokens.push_back({formatter.text(symbol), true});
  }
  return reflow_symbols(formatter, tokens);
}

std::string format_sql(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> phases = named_children(node);
  const uint64_t start_level = formatter.level();
  const uint64_t start_column = formatter.column();
  const bool has_comment = formatter.contains_comment(node);
  // select ... by ... from ... where ...
  auto one_line = [&] {
    std::string out;
    for (size_t j = 0; j < phases.size(); ++j) {
      if (j > 0) {
        out += ' ';
      }
      out += formatter.format_node(phases[j]);
    }
    return out;
  };
  if (formatter.in_one_line_candidate()) {
    if (has_comment) {
      formatter.cannot_be_one_line();
      return std::string(formatter.text(node));
    }
    return one_line();
  }
  // One candidate, measured where the query starts and, for a query starting far right, on a
  // line of its own below, where it moves when it fits there.
  const std::string ind1 = formatter.indent_string(1);
  const bool moved = start_column > formatter.max_width() * 66 / 100;
  const uint64_t room_here = formatter.room_at(start_column);
  const uint64_t room_below = moved ? formatter.room_at(ind1.size()) : 0;
  if (!has_comment) {
    if (auto line = formatter.one_line_candidate(node, std::max(room_here, room_below))) {
      if (line->size() <= room_here) {
        return std::move(*line);
      }
      if (moved) {
        return "\n" + ind1 + *line;
      }
    }
  }
  // One phase per line, later phases one unit deeper than the first.
  const std::string ind2 = formatter.indent_string(2);
  std::string out;
  if (moved) {
    out += '\n';
    out += ind1;
  }
  for (size_t j = 0; j < phases.size(); ++j) {
    const uint64_t trailing = j + 1 < phases.size() ? 0 : formatter.trailing();
    if (j == 0) {
      out += moved ? format_at(formatter, phases[j], start_level + 1, ind1.size(), trailing)
                   : format_at(formatter, phases[j], start_level, start_column, trailing);
    } else {
      const std::string &indent = moved ? ind2 : ind1;
      out += indent;
      out += format_at(formatter, phases[j], moved ? start_level + 2 : start_level + 1,
                       indent.size(), trailing);
    }
    if (j + 1 < phases.size()) {
      out += '\n';
    }
  }
  return out;
}

std::string format_query_phase(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> all = children(node);
  const std::vector<TSNode> items = named_children(node);
  if (all.empty()) {
    return {};
  }
  const std::string_view keyword = formatter.text(all[0]);
  const uint64_t start_level = formatter.level();
  const size_t last = last_content_index(items);
  // keyword a, b, c
  auto one_line = [&] {
    std::string out(keyword);
    if (!items.empty()) {
      out += ' ';
    }
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        out += ", ";
      }
      out += formatter.format_node(items[j]);
    }
    return out;
  };
  if (auto line =
          candidate_or_one_line(formatter, node, formatter.contains_comment(node), one_line)) {
    return std::move(*line);
  }
  // Items of select, exec, update and delete sit two units deeper than the phase, those of by,
  // from and where one, so that with the query's later phases one unit deeper than its first,
  // all items of a query line up.
  const bool deep =
      keyword == "exec" || keyword == "select" || keyword == "update" || keyword == "delete";
  const std::string indent = deep ? formatter.indent_string(2) : formatter.indent_string(1);
  std::string out(keyword);
  out += '\n';
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (append_own_line_comment(formatter, out, items, j, indent)) {
      continue;
    }
    out += indent;
    out += format_at(formatter, item, start_level + (deep ? 2 : 1), indent.size(),
                     j < last ? 1 : formatter.trailing());
    if (j < last) {
      out += ',';
    }
    append_trailing_comment(formatter, out, items, j);
    if (j < last) {
      out += '\n';
    }
  }
  return out;
}

} // namespace tarvik::layout
