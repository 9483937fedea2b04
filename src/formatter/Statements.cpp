// Layout of expression statements, assignments, returns, calls, function bodies and control
// statements, and the symbol reflow.
#include <algorithm>

#include "formatter/Layout.h"

namespace tarvik::layout {

namespace {

bool is_symbol_kind(std::string_view k) {
  return k == "constant_simple_symbol" || k == "constant_symbol" || k == "symbol_list";
}

// Items like `a,`b,`c outside queries: symbols (or symbol lists) joined by ",".
bool is_comma_joined_symbols(const Formatter &f, const std::vector<TSNode> &items) {
  if (items.size() < 3 || items.size() % 2 == 0 || inside_query(f)) {
    return false;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % 2 == 0 ? !is_symbol_kind(kind(items[i])) : f.text(items[i]) != ",") {
      return false;
    }
  }
  return true;
}

bool is_glue_text(std::string_view t) { return t == "$" || t == "'" || t == "?" || t == "^"; }

bool starts_with(std::string_view t, char c) { return !t.empty() && t.front() == c; }

// Position on the current line after `t`, which starts at `column`.
uint64_t position_after(const std::string &t, uint64_t column) {
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t.size() + column : t.size() - nl;
}

} // namespace

void format_expression_statement(Formatter &f, TSNode node) {
  const std::vector<TSNode> items = named_children(node);
  if (items.empty()) {
    f.output += f.text(node);
    return;
  }
  if (items.size() == 1) {
    f.output += f.format_node(items[0]);
    return;
  }
  if (is_comma_joined_symbols(f, items)) {
    // The commas of the source stay where they are; the reflow only adds line breaks after them.
    std::vector<ReflowToken> tokens;
    for (TSNode item : items) {
      if (f.text(item) == ",") {
        tokens.push_back({",", false});
        continue;
      }
      if (is_kind(item, "symbol_list")) {
        for (TSNode symbol : named_children(item)) {
          tokens.push_back({f.text(symbol), true});
        }
      } else {
        tokens.push_back({f.text(item), true});
      }
    }
    reflow_symbols(f, tokens);
    return;
  }

  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const std::string ind1 = f.indent_string(1);
  const uint64_t ind0_width = f.closing_indent().size();
  const std::vector<TSNode> all = children(node);
  std::string t;
  size_t any_index = 0; // index of the current item in `all`
  for (size_t i = 0; i < items.size(); ++i) {
    const TSNode x = items[i];
    while (!ts_node_eq(all[any_index], x)) {
      ++any_index;
    }
    if (append_own_line_comment(f, t, items, i, ind1)) {
      continue;
    }
    const std::string_view xt = f.text(x);
    const std::string_view xk = kind(x);
    const bool has_prev = i > 0;
    const TSNode prev = has_prev ? items[i - 1] : TSNode{};
    const bool touches_prev = has_prev && ts_node_start_byte(x) == ts_node_end_byte(prev);
    const bool negative_number = xk == "constant_decimal" && starts_with(xt, '-');

    uint64_t p = position_after(t, C);
    const uint64_t g = f.estimate_width(x);
    bool brk = g <= f.max_width && g + p + 1 > f.max_width && p != ind0_width &&
               !(xk.starts_with("constant") && has_prev && kind(prev) == xk);
    if (brk && negative_number) {
      brk = !has_prev || !touches_prev;
    }
    // A line that starts with "/" or "\" after its indentation reads as a comment or a system
    // command, so the text never breaks before such an item.
    if (starts_with(xt, '/') || starts_with(xt, '\\')) {
      brk = false;
    }

    const bool after_glue_text = any_index > 0 && is_glue_text(f.text(all[any_index - 1]));
    const bool glued = i == 0 || xk == "iterator" ||
                       (has_prev && kind(prev) == "constant_symbol" && touches_prev) ||
                       is_glue_text(xt) || after_glue_text || (negative_number && touches_prev) ||
                       // " /" would start a comment
                       starts_with(xt, '/');

    if (brk) {
      t += '\n';
      t += ind1;
    } else if (!glued) {
      t += ' ';
    } else if (!t.empty() && t.back() == '\n') {
      // Right after a trailing comment: an item in column 0 would start a new statement.
      t += ind1;
    }
    p = position_after(t, C);
    t += format_at(f, x, L + (brk ? 1 : 0), p + 1);
    if (TSNode comment = trailing_comment(items, i); !ts_node_is_null(comment)) {
      t += ' ';
      t += f.text(comment);
      t += '\n';
    }
  }
  f.output += t;
}

void format_assignment(Formatter &f, TSNode node) {
  const uint32_t count = ts_node_child_count(node);
  if (count < 3 || ts_node_named_child_count(node) < 2) {
    f.output += f.text(node);
    return;
  }
  const TSNode target = ts_node_child(node, 0);
  const TSNode op = ts_node_named_child(node, 1);
  const TSNode value = ts_node_child(node, count - 1);
  if (ts_node_eq(op, value) || ts_node_eq(op, target)) {
    f.output += f.text(node);
    return;
  }
  std::string head;
  head += f.text(target);
  head += f.text(op);
  head += ' ';
  f.output += head;
  f.output += format_at(f, value, f.level, f.column + head.size());
}

void format_return_statement(Formatter &f, TSNode node) {
  f.output += ':';
  if (ts_node_named_child_count(node) > 0) {
    f.output += format_at(f, ts_node_named_child(node, 0), f.level, f.column + 1);
  }
}

void format_call(Formatter &f, TSNode node) {
  const uint32_t count = ts_node_named_child_count(node);
  if (ts_node_child_count(node) == 0 || count == 0) {
    f.output += f.text(node);
    return;
  }
  const TSNode callee = ts_node_child(node, 0);
  const TSNode args = ts_node_named_child(node, count - 1);
  if (!is_kind(args, "arguments") || ts_node_eq(args, callee)) {
    f.output += f.text(node);
    return;
  }
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const std::vector<TSNode> items = named_children(args);
  const size_t last = last_content_index(items);
  const size_t content = static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](TSNode n) { return !is_comment(n); }));

  const uint64_t flen = is_kind(callee, "function_body") ? 1 : f.text(callee).size();
  const uint64_t w = f.estimate_width(args) + 1;
  const bool multi_line =
      w >= 2 && (w + flen + C > f.max_width || f.contains_comment(args) || items.size() >= 5);

  if (!multi_line) {
    std::string t = f.format_node(callee);
    t += '[';
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        t += "; ";
      }
      t += f.format_node(items[j]);
    }
    t += ']';
    f.output += t;
    return;
  }

  const std::string ind0 = f.closing_indent();
  const std::string ind1 = f.indent_string(1);
  const std::string ind2 = f.indent_string(2);
  const std::string_view callee_text = f.text(callee);
  const bool conditional = callee_text.size() == 1 && ((callee_text == "$" && content >= 3) ||
                                                       (callee_text == "?" && content == 3));
  std::string t;
  if (conditional) {
    // Conditions at one unit, their results and the final default at two.
    t += callee_text;
    t += "[\n";
    size_t written = 0;
    for (size_t j = 0; j < items.size(); ++j) {
      const TSNode item = items[j];
      if (append_own_line_comment(f, t, items, j, written % 2 == 1 ? ind2 : ind1)) {
        continue;
      }
      const bool deep = written % 2 == 1 || j == last;
      const std::string &ind = deep ? ind2 : ind1;
      t += ind;
      t += format_at(f, item, L + (deep ? 2 : 1), ind.size());
      if (j < last) {
        t += ';';
      }
      append_trailing_comment(f, t, items, j);
      t += '\n';
      ++written;
    }
  } else {
    t += f.format_node(callee);
    t += "[\n";
    for (size_t j = 0; j < items.size(); ++j) {
      const TSNode item = items[j];
      if (append_own_line_comment(f, t, items, j, ind1)) {
        continue;
      }
      t += ind1;
      t += format_at(f, item, L + 1, ind1.size());
      if (j < last) {
        t += ';';
      }
      append_trailing_comment(f, t, items, j);
      t += '\n';
    }
  }
  t += ind0;
  t += ']';
  f.output += t;
}

void format_function_body(Formatter &f, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  const std::vector<TSNode> all = children(node);
  if (named.empty()) {
    // "{}" – but "{;}" keeps its semicolon.
    if (all.size() > 2) {
      f.output += f.text(node);
    } else {
      f.output += "{}";
    }
    return;
  }
  // The parameter list belongs right after "{"; behind a comment it is left as written.
  for (size_t j = 1; j < named.size(); ++j) {
    if (is_kind(named[j], "formal_parameters")) {
      f.output += f.text(node);
      return;
    }
  }

  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const bool has_parameters = is_kind(named[0], "formal_parameters");
  const size_t first_item = has_parameters ? 1 : 0;
  std::string head;
  if (has_parameters) {
    const TSNode params = named[0];
    if (f.contains_comment(params)) {
      head += f.text(params);
    } else {
      head += '[';
      const std::vector<TSNode> names = named_children(params);
      for (size_t j = 0; j < names.size(); ++j) {
        if (j > 0) {
          head += "; ";
        }
        head += f.text(names[j]);
      }
      head += ']';
    }
  }
  const std::vector<TSNode> items(named.begin() + static_cast<std::ptrdiff_t>(first_item),
                                  named.end());
  // A control form may be followed by the next element without a ";" («{if[a;b]\n c}»); the
  // layout writes a ";" between elements, so such a body is kept as written.
  {
    const TSNode *previous = nullptr;
    for (const TSNode &child : all) {
      if (ts_node_is_named(child) && !is_comment(child)) {
        if (previous != nullptr && is_kind(*previous, "function_ctrl_expression")) {
          f.output += f.text(node);
          return;
        }
        previous = &child;
      } else if (kind(child) == ";") {
        previous = nullptr;
      }
    }
  }
  // "{a;}" returns nothing, unlike "{a}": a final ";" after the last statement is kept.
  bool final_semicolon = false;
  {
    size_t last_content_child = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      if (ts_node_is_named(all[j]) && !is_comment(all[j])) {
        last_content_child = j;
      }
    }
    for (size_t j = last_content_child + 1; j < all.size(); ++j) {
      final_semicolon = final_semicolon || kind(all[j]) == ";";
    }
  }

  if (named.size() <= 2 && C + f.estimate_width(node) <= f.max_width && !f.contains_comment(node)) {
    std::string t = "{";
    t += head;
    if (!items.empty() || final_semicolon) {
      t += ' ';
    }
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        t += ';';
      }
      t += format_at(f, items[j], L, C);
    }
    if (final_semicolon) {
      t += ';';
    }
    t += " }";
    f.output += t;
    return;
  }

  const std::string ind1 = f.indent_string(1);
  std::string t = "{";
  t += head;
  if (has_parameters) {
    // A comment after the parameter list stays on its line.
    append_trailing_comment(f, t, named, 0);
  }
  t += '\n';
  const size_t last = last_content_index(items);
  for (size_t j = 0; j < items.size(); ++j) {
    const size_t n = j + first_item; // index in `named`
    const TSNode item = items[j];
    if (is_comment(item) && n > 0 && end_row(named[n - 1]) == start_row(item)) {
      continue;
    }
    t += ind1;
    t += format_at(f, item, L + 1, ind1.size());
    if (!is_comment(item) && (j < last || (j == last && final_semicolon))) {
      t += ';';
    }
    size_t e = n;
    if (TSNode comment = trailing_comment(named, n); !ts_node_is_null(comment)) {
      t += ' ';
      t += f.text(comment);
      e = n + 1;
    }
    size_t breaks = 1;
    if (e + 1 < named.size()) {
      uint32_t next_row = start_row(named[e + 1]);
      uint32_t row = end_row(named[e]);
      breaks = next_row > row ? next_row - row : 1;
    }
    t.append(breaks, '\n');
  }
  t += f.closing_indent();
  t += '}';
  f.output += t;
}

void format_control_statement(Formatter &f, TSNode node) {
  const std::vector<TSNode> all = children(node);
  const std::vector<TSNode> named = named_children(node);
  if (all.empty()) {
    return;
  }
  const std::string_view keyword = f.text(all[0]);
  if (named.empty()) {
    if (all.size() == 3) { // keyword "[" "]"
      f.output += keyword;
      f.output += "[]";
    } else {
      f.output += f.text(node);
    }
    return;
  }
  // A comment in the condition's place, an empty statement whose ";" the layout would not
  // write, or a final ";" before the "]" («if[a;b;]»), keeps the statement as written.
  const bool final_semicolon = all.size() >= 2 && kind(all[all.size() - 2]) == ";";
  if (is_comment(named[0]) || final_semicolon ||
      std::any_of(named.begin(), named.end(), [](TSNode n) { return is_empty(n); })) {
    f.output += f.text(node);
    return;
  }
  const uint64_t L = f.level;
  const uint64_t C = f.column;
  const TSNode condition = named[0];
  // The condition is followed by ";" only when statements follow it ("if[a]" has none).
  bool semicolon_after_condition = false;
  for (size_t j = 0; j < all.size(); ++j) {
    if (ts_node_eq(all[j], condition)) {
      for (size_t k = j + 1; k < all.size() && !semicolon_after_condition; ++k) {
        semicolon_after_condition = kind(all[k]) == ";";
      }
      break;
    }
  }
  std::string t;
  t += keyword;
  t += '[';
  t += format_at(f, condition, L + 1, C + 3);
  if (semicolon_after_condition) {
    t += ';';
  }
  std::vector<TSNode> body(named.begin() + 1, named.end());
  if (TSNode comment = trailing_comment(named, 0); !ts_node_is_null(comment)) {
    t += ' ';
    t += f.text(comment);
    body.erase(body.begin());
  }
  t += '\n';
  const std::string ind1 = f.indent_string(1);
  const size_t last = last_content_index(body);
  for (size_t j = 0; j < body.size(); ++j) {
    const TSNode item = body[j];
    if (is_comment(item)) {
      // The first body comment follows the condition (or its trailing comment) in `named`.
      const bool own_line = j == 0 ? true : is_own_line(body, j);
      if (own_line) {
        t += ind1;
        t += f.text(item);
        t += '\n';
      }
      continue;
    }
    t += ind1;
    if (ts_node_has_error(item)) {
      t += f.text(item);
    } else {
      t += format_at(f, item, L + 1, ind1.size());
    }
    if (j < last) {
      t += ';';
    }
    append_trailing_comment(f, t, body, j);
    t += '\n';
  }
  t += f.closing_indent();
  t += ']';
  f.output += t;
}

void reflow_symbols(Formatter &f, const std::vector<ReflowToken> &tokens) {
  const std::string ind1 = f.indent_string(1);
  const uint64_t max = f.max_width;
  std::string t;
  uint64_t p = f.column;
  bool first = true;
  bool after_comma = false;
  size_t last_symbol = 0;
  for (size_t j = 0; j < tokens.size(); ++j) {
    if (tokens[j].is_symbol) {
      last_symbol = j;
    }
  }
  for (size_t j = 0; j < tokens.size(); ++j) {
    const ReflowToken &token = tokens[j];
    if (!token.is_symbol) {
      t += token.text;
      ++p;
      after_comma = true;
      continue;
    }
    const bool more = j < last_symbol;
    const uint64_t need = token.text.size() + (more ? 1 : 0);
    if (p + need > max) {
      if (!first && !after_comma) {
        t += ',';
      }
      t += '\n';
      t += ind1;
      p = ind1.size();
    }
    t += token.text;
    p += token.text.size();
    first = false;
    after_comma = false;
  }
  f.output += t;
}

} // namespace tarvik::layout
