// Layout of lists, tables, dictionaries, symbol lists and queries.
#include <algorithm>

#include "formatter/Layout.h"

namespace tarvik::layout {

namespace {

// Cells wider than this are not padded: such a list keeps the plain multi-line layout.
constexpr size_t kMaxCellWidth = 65535;

size_t char_count(std::string_view t) {
  return static_cast<size_t>(
      std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The cells of each row when `items` form a matrix list (every non-comment item a single inner
// list, all of the same non-zero length, none holding comments or syntax errors); else empty.
std::vector<std::vector<TSNode>> matrix_rows(const Formatter &f, const std::vector<TSNode> &items) {
  std::vector<std::vector<TSNode>> rows;
  if (items.size() < 2) {
    return rows;
  }
  for (TSNode item : items) {
    if (is_comment(item)) {
      continue;
    }
    const std::vector<TSNode> inner = named_children(item);
    if (inner.size() != 1 || !is_kind(inner[0], "list") || ts_node_has_error(item) ||
        f.contains_comment(inner[0])) {
      return {};
    }
    rows.push_back(named_children(inner[0]));
    if (rows.back().empty() || rows.back().size() != rows.front().size()) {
      return {};
    }
  }
  return rows;
}

// One section of a multi-line table: the key columns or the columns, one per line.
void table_section(Formatter &f, std::string &t, TSNode section) {
  const std::vector<TSNode> items = named_children(section);
  const size_t last = last_content_index(items);
  const std::string ind1 = f.indent_string(1);
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (is_comment(item)) {
      t += is_own_line(items, j) ? ind1 : std::string(" ");
      t += f.text(item);
      t += '\n';
      continue;
    }
    if (ts_node_is_missing(item)) {
      t += j < last ? ";\n" : "\n";
      continue;
    }
    t += ind1;
    t += format_at(f, item, f.level + 1, ind1.size());
    if (j < last) {
      t += ';';
    }
    if (ts_node_is_null(trailing_comment(items, j))) {
      t += '\n';
    }
  }
}

std::string joined_columns(Formatter &f, TSNode section) {
  std::string t;
  bool first = true;
  for (TSNode item : named_children(section)) {
    if (!first) {
      t += "; ";
    }
    first = false;
    t += f.format_node(item);
  }
  return t;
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
    std::string_view k = kind(parent);
    if (k == "ctrl_statement" || k == "expression_statement" || k == "function_ctrl_expression") {
      return true;
    }
    n = parent;
  }
}

} // namespace

void format_list(Formatter &f, TSNode node) {
  const std::vector<TSNode> items = named_children(node);
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const bool multi_line = C + f.text(node).size() + 2 > f.max_width || f.contains_comment(node);
  if (!multi_line) {
    std::string t = "(";
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        // An empty place («(a;)», «(a;;b)») gets no space of its own.
        t += is_empty(items[j]) ? ";" : "; ";
      }
      t += format_at(f, items[j], L, C + 1);
    }
    t += ')';
    f.output += t;
    return;
  }

  const size_t last = last_content_index(items);
  const std::string ind1 = f.indent_string(1);
  std::string t = "(\n";
  const std::vector<std::vector<TSNode>> rows = matrix_rows(f, items);
  std::vector<size_t> widths;
  if (!rows.empty()) {
    widths.assign(rows.front().size(), 0);
    for (const auto &row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        widths[c] = std::max(widths[c], f.text(row[c]).size());
      }
    }
  }
  const bool aligned = !rows.empty() && std::all_of(widths.begin(), widths.end(),
                                                    [](size_t w) { return w <= kMaxCellWidth; });

  size_t row_index = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (append_own_line_comment(f, t, items, j, ind1)) {
      continue;
    }
    if (aligned) {
      t += ind1;
      t += '(';
      const auto &cells = rows[row_index++];
      for (size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) {
          t += "; ";
        }
        const std::string_view cell = f.text(cells[c]);
        t += cell;
        const size_t chars = char_count(cell);
        if (chars < widths[c]) {
          t.append(widths[c] - chars, ' ');
        }
      }
      t += ')';
    } else if (ts_node_has_error(item)) {
      if (is_empty(item)) {
        continue;
      }
      t += ind1;
      t += f.text(item);
    } else {
      t += ind1;
      t += format_at(f, item, L + 1, ind1.size());
    }
    if (j < last) {
      t += ';';
    }
    append_trailing_comment(f, t, items, j);
    t += '\n';
  }
  t += f.closing_indent();
  t += ')';
  f.output += t;
}

void format_table(Formatter &f, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  if (named.empty()) {
    f.output += f.text(node);
    return;
  }
  const bool keyed = is_kind(named[0], "key_columns");
  const TSNode columns = keyed ? (named.size() > 1 ? named[1] : TSNode{}) : named[0];
  if (ts_node_is_null(columns) || !is_kind(columns, "columns")) {
    f.output += f.text(node);
    return;
  }
  const uint64_t C = f.column;
  std::string t = "(";
  if (f.estimate_width(node) + C + 4 < f.max_width && !f.contains_comment(node)) {
    if (keyed) {
      t += '[';
      t += joined_columns(f, named[0]);
      t += ']';
    } else {
      t += "[]";
    }
    t += joined_columns(f, columns);
    t += ')';
    f.output += t;
    return;
  }
  if (keyed) {
    t += "[\n";
    table_section(f, t, named[0]);
    t += f.closing_indent();
    t += "]\n";
  } else {
    t += "[]\n";
  }
  table_section(f, t, columns);
  t += f.closing_indent();
  t += ')';
  f.output += t;
}

void format_dictionary(Formatter &f, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  // k writes "!" as an anonymous token; only the q shape (key, `bang_operator`, value) is laid
  // out, anything else keeps its text.
  if (named.size() != 3 || !is_kind(named[1], "bang_operator")) {
    f.output += f.text(node);
    return;
  }
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const uint64_t wd = f.estimate_width(node);
  const TSNode key = named[0];
  const TSNode value = named[2];
  const bool slash = f.text(value).starts_with("/");
  const uint64_t max = f.max_width;
  const uint64_t ind1 = f.indent_string(1).size();
  if (C + wd <= max || slash) {
    for (TSNode child : named) {
      f.output += format_at(f, child, L, C);
    }
    return;
  }
  std::string t;
  if (C > max * 66 / 100 || ind1 + wd < max) {
    t += '\n';
    t += f.indent_string(1);
    t += format_at(f, key, L + 1, ind1);
    if (wd + ind1 > max) {
      t += "!\n";
      const std::string ind2 = f.indent_string(2);
      t += ind2;
      t += format_at(f, value, L + 2, ind2.size());
    } else {
      const uint64_t p = t.size();
      t += '!';
      t += format_at(f, value, L + 2, p + 2);
    }
  } else {
    t += format_at(f, key, L, C);
    t += "!\n";
    t += f.indent_string(1);
    t += format_at(f, value, L + 1, ind1);
  }
  f.output += t;
}

void format_symbol_list(Formatter &f, TSNode node) {
  if (inside_query(f) || f.column + f.estimate_width(node) <= f.max_width ||
      !is_last_in_statement(node)) {
    f.output += f.text(node);
    return;
  }
  std::vector<ReflowToken> tokens;
  for (TSNode symbol : named_children(node)) {
    tokens.push_back({f.text(symbol), true});
  }
  reflow_symbols(f, tokens);
}

void format_sql(Formatter &f, TSNode node) {
  const std::vector<TSNode> phases = named_children(node);
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const uint64_t wd = f.estimate_width(node);
  const bool cm = f.contains_comment(node);
  const uint64_t t2 = f.max_width * 66 / 100;
  const std::string ind1 = f.indent_string(1);
  std::string t;
  auto one_line = [&](uint64_t level, uint64_t column) {
    for (size_t j = 0; j < phases.size(); ++j) {
      if (j > 0) {
        t += ' ';
      }
      t += format_at(f, phases[j], level, column);
    }
  };
  if (C + wd <= f.max_width && !cm) {
    one_line(L, C);
  } else if (C > t2 && !cm && wd + ind1.size() <= f.max_width) {
    t += '\n';
    t += ind1;
    one_line(L + 1, ind1.size());
  } else {
    const bool moved = C > t2;
    const std::string ind2 = f.indent_string(2);
    if (moved) {
      t += '\n';
      t += ind1;
    }
    for (size_t j = 0; j < phases.size(); ++j) {
      if (j == 0) {
        t += moved ? format_at(f, phases[j], L + 1, ind1.size()) : format_at(f, phases[j], L, C);
      } else {
        const std::string &ind = moved ? ind2 : ind1;
        t += ind;
        t += format_at(f, phases[j], moved ? L + 2 : L + 1, ind.size());
      }
      t += '\n';
    }
    if (!t.empty() && t.back() == '\n') {
      t.pop_back();
    }
  }
  f.output += t;
}

void format_query_phase(Formatter &f, TSNode node) {
  const std::vector<TSNode> all = children(node);
  const std::vector<TSNode> items = named_children(node);
  if (all.empty()) {
    return;
  }
  const std::string_view w = f.text(all[0]);
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const size_t last = last_content_index(items);
  std::string t;
  if (C + f.estimate_width(node) <= f.max_width && !f.contains_comment(node)) {
    t += w;
    if (!items.empty()) {
      t += ' ';
    }
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        t += ", ";
      }
      t += format_at(f, items[j], L, C + 5 * (j + 1));
    }
    f.output += t;
    return;
  }
  const bool deep = w == "exec" || w == "select" || w == "update" || w == "delete";
  const std::string indent = deep ? f.indent_string(2) : f.indent_string(1);
  const uint64_t column = f.indent_string(1).size();
  t += w;
  t += '\n';
  for (size_t j = 0; j < items.size(); ++j) {
    const TSNode item = items[j];
    if (append_own_line_comment(f, t, items, j, indent)) {
      continue;
    }
    t += indent;
    t += format_at(f, item, deep ? L + 2 : L + 1, column);
    if (j < last) {
      t += ',';
    }
    append_trailing_comment(f, t, items, j);
    if (j < last) {
      t += '\n';
    }
  }
  f.output += t;
}

} // namespace tarvik::layout
