// Layout of expression statements, assignments, returns, calls, function bodies and control
// statements, and the symbol reflow.
#include <algorithm>
#include <optional>

#include "formatter/Layout.h"

namespace tarvik::layout {

namespace {

bool is_symbol_kind(NodeKind k) {
  return k == NodeKind::constant_simple_symbol || k == NodeKind::constant_symbol ||
         k == NodeKind::symbol_list;
}

// Where the items end in symbols (or symbol lists) joined by ",", outside queries: the index of
// the first of them, or `items.size()` when the items do not end so. A single symbol list ending
// the items counts too (when no comment follows): a long one is packed over lines and then ends
// in such a chain, which must read the same way again.
size_t symbol_chain_start(const Formatter &formatter, const std::vector<TSNode> &items) {
  if (items.empty() || formatter.inside_query() || !is_symbol_kind(kind_of(items.back()))) {
    return items.size();
  }
  size_t start = items.size() - 1;
  while (start >= 2 && formatter.text(items[start - 1]) == "," &&
         is_symbol_kind(kind_of(items[start - 2]))) {
    start -= 2;
  }
  if (start == items.size() - 1 && !is_kind(items.back(), NodeKind::symbol_list)) {
    return items.size();
  }
  return start;
}

// The symbols and commas of items[from...], for the reflow. The commas stay where they are; the
// reflow only adds line breaks after them.
std::vector<ReflowToken> symbol_tokens(const Formatter &formatter, const std::vector<TSNode> &items,
                                       size_t from) {
  std::vector<ReflowToken> tokens;
  for (size_t i = from; i < items.size(); ++i) {
    const TSNode item = items[i];
    if (formatter.text(item) == ",") {
      tokens.push_back({",", false});
    } else if (is_kind(item, NodeKind::symbol_list)) {
      for (TSNode symbol : named_children(item)) {
        tokens.push_back({formatter.text(symbol), true});
      }
    } else {
      tokens.push_back({formatter.text(item), true});
    }
  }
  return tokens;
}

bool is_glue_text(std::string_view text) {
  return text == "$" || text == "'" || text == "?" || text == "^";
}

bool starts_with(std::string_view text, char c) { return !text.empty() && text.front() == c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character that can stand in a name or a number, so that q reads two touching texts where
// one ends and the other starts with one as one token.
bool is_word_char(char c) { return is_digit(c) || is_letter(c) || c == '.'; }

// True when a "-" written directly after `text` subtracts: after a name, a literal or a closing
// bracket (elsewhere, before a number, it is the number's sign).
bool ends_noun(std::string_view text) {
  const char c = text.back();
  return is_word_char(c) || c == '_' || c == ')' || c == ']' || c == '}' || c == '"' || c == '`';
}

bool starts_number(std::string_view text) {
  return !text.empty() &&
         (is_digit(text.front()) || (text.size() > 1 && text[0] == '.' && is_digit(text[1])));
}

bool touches(TSNode left, TSNode right) {
  return !ts_node_is_null(right) && ts_node_end_byte(left) == ts_node_start_byte(right);
}

// True when `item`, written directly after `previous`, must stay so because q reads white space
// between them as a change of meaning (`next` is the item after `item`, or a null node):
// - "x-1", ".z.p-0D00:01", "1D-00:00:01", "t-1!": a literal with a sign (or "-1!") directly after
//   a name, literal or closing bracket is a subtraction; after a space the "-" would belong to
//   the number;
// - "-.5": a "-" directly before a number is its sign; a space would make it the operator;
// - "x-.5": a "-" between a noun and a number it touches subtracts only while it touches the noun;
// - "1b0", "1.x": names and literals that touch are one token to q, and two with a space.
// An operator and what follows it read the same with a space between ("_ x" is "_x").
bool must_stay_touching(const Formatter &formatter, TSNode previous, TSNode item, TSNode next) {
  const std::string_view before = formatter.text(previous);
  const std::string_view text = formatter.text(item);
  if (before.empty() || text.empty()) {
    return false;
  }
  const bool operators =
      is_kind(previous, NodeKind::operator_) || is_kind(item, NodeKind::operator_);
  return (text.front() == '-' && starts_number(text.substr(1))) ||
         (before == "-" && starts_number(text)) ||
         (text == "-" && ends_noun(before) && touches(item, next) &&
          starts_number(formatter.text(next))) ||
         (!operators && is_word_char(before.back()) && is_word_char(text.front()));
}

} // namespace

std::string format_expression_statement(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> items = named_children(node);
  if (items.empty()) {
    return std::string(formatter.text(node));
  }
  if (items.size() == 1) {
    return formatter.format_node(items[0]);
  }
  const bool candidate = formatter.in_one_line_candidate();
  if (candidate && std::any_of(items.begin(), items.end(), is_comment)) {
    formatter.cannot_be_one_line();
    return std::string(formatter.text(node));
  }
  // Items like `a,`b,`c: symbols joined by ",", packed over lines when too long.
  const size_t chain_start = symbol_chain_start(formatter, items);
  if (chain_start == 0) {
    return reflow_symbols(formatter, symbol_tokens(formatter, items, 0));
  }

  const uint64_t start_level = formatter.level();
  const uint64_t start_column = formatter.column();
  const uint64_t max_width = formatter.max_width();
  const std::string ind1 = formatter.indent_string(1);
  const uint64_t closing_width = formatter.closing_indent().size();
  const size_t last = last_content_index(items);
  const std::vector<TSNode> all = children(node);
  std::string out;
  size_t any_index = 0; // index of the current item in `all`
  for (size_t i = 0; i < items.size(); ++i) {
    const TSNode item = items[i];
    while (!ts_node_eq(all[any_index], item)) {
      ++any_index;
    }
    if (is_comment(item) && is_own_line(items, i)) {
      // On a line of its own, as in the source.
      if (!out.empty() && out.back() != '\n') {
        out += '\n';
      }
      out += ind1;
      out += formatter.text(item);
      out += '\n';
      continue;
    }
    if (is_comment(item)) {
      continue; // written as the trailing comment of the item before it
    }
    const std::string_view item_text = formatter.text(item);
    const NodeKind item_kind = kind_of(item);
    const bool has_previous = i > 0;
    const TSNode previous = has_previous ? items[i - 1] : TSNode{};
    const bool touches_previous =
        has_previous && ts_node_start_byte(item) == ts_node_end_byte(previous);
    const bool keep_touching =
        touches_previous && must_stay_touching(formatter, previous, item,
                                               i + 1 < items.size() ? items[i + 1] : TSNode{});

    const bool after_glue_text = any_index > 0 && is_glue_text(formatter.text(all[any_index - 1]));
    const bool glued =
        i == 0 || item_kind == NodeKind::iterator ||
        (has_previous && is_kind(previous, NodeKind::constant_symbol) && touches_previous) ||
        is_glue_text(item_text) || after_glue_text || keep_touching ||
        // " /" would start a comment
        starts_with(item_text, '/');

    // Break before the item when it would pass the line width here but fits on a line of its
    // own. Never at the start of the statement's own indentation, never between two constants of
    // one kind (a vector), and never before "/" or "\", which after the indentation would read
    // as a comment or a system command.
    // After a comment the statement goes on at one indentation unit: in column 0 it would start
    // a new statement.
    const bool after_comment = !out.empty() && out.back() == '\n';
    if (after_comment) {
      out += ind1;
    }
    const uint64_t position = column_after(out, start_column);
    if (i == chain_start && i + 1 < items.size()) {
      // The symbols that end the statement, joined by ",": on this line, or from the next when
      // they fit on a line of their own there, or packed over lines.
      const std::vector<ReflowToken> tokens = symbol_tokens(formatter, items, i);
      uint64_t width = 0;
      for (const ReflowToken &token : tokens) {
        width += token.text.size();
      }
      const uint64_t separator = glued || after_comment ? 0 : 1;
      const bool break_chain = !candidate && !after_comment && position != closing_width &&
                               width <= max_width &&
                               position + separator + width + formatter.trailing() > max_width;
      out += break_chain ? "\n" + ind1 : std::string(separator, ' ');
      ChildPosition chain(formatter, start_level + (break_chain || after_comment ? 1 : 0),
                          column_after(out, start_column), formatter.trailing());
      out += reflow_symbols(formatter, tokens);
      break;
    }
    bool break_before = false;
    if (!candidate && !after_comment && position != closing_width &&
        !(is_constant_kind(item_kind) && has_previous && kind_of(previous) == item_kind) &&
        !starts_with(item_text, '/') && !starts_with(item_text, '\\')) {
      const std::optional<uint64_t> width = formatter.one_line_width(item);
      const uint64_t after = i == last ? formatter.trailing() : 0;
      break_before = width && position + (glued ? 0 : 1) + *width + after > max_width;
      break_before = break_before && !keep_touching;
    }

    if (break_before) {
      out += '\n';
      out += ind1;
    } else if (!glued && !after_comment) {
      out += ' ';
    }
    out += format_at(formatter, item, start_level + (break_before || after_comment ? 1 : 0),
                     column_after(out, start_column), i == last ? formatter.trailing() : 0);
    if (TSNode comment = trailing_comment(items, i); !ts_node_is_null(comment)) {
      out += ' ';
      out += formatter.text(comment);
      out += '\n';
    }
  }
  return out;
}

std::string format_assignment(Formatter &formatter, TSNode node) {
  const uint32_t count = ts_node_child_count(node);
  if (count < 3 || ts_node_named_child_count(node) < 2) {
    return std::string(formatter.text(node));
  }
  const TSNode target = ts_node_child(node, 0);
  const TSNode op = ts_node_named_child(node, 1);
  const TSNode value = ts_node_child(node, count - 1);
  if (ts_node_eq(op, value) || ts_node_eq(op, target)) {
    return std::string(formatter.text(node));
  }
  std::string out;
  out += formatter.text(target);
  out += formatter.text(op);
  out += ' ';
  out += format_at(formatter, value, formatter.level(), formatter.column() + out.size(),
                   formatter.trailing());
  return out;
}

std::string format_return_statement(Formatter &formatter, TSNode node) {
  std::string out = ":";
  if (ts_node_named_child_count(node) > 0) {
    out += format_at(formatter, ts_node_named_child(node, 0), formatter.level(),
                     formatter.column() + 1, formatter.trailing());
  }
  return out;
}

std::string format_call(Formatter &formatter, TSNode node) {
  const uint32_t count = ts_node_named_child_count(node);
  if (ts_node_child_count(node) == 0 || count == 0) {
    return std::string(formatter.text(node));
  }
  const TSNode callee = ts_node_child(node, 0);
  const TSNode args = ts_node_named_child(node, count - 1);
  if (!is_kind(args, NodeKind::arguments) || ts_node_eq(args, callee)) {
    return std::string(formatter.text(node));
  }
  const uint64_t start_level = formatter.level();
  const std::vector<TSNode> items = named_children(args);
  const size_t last = last_content_index(items);
  const size_t content = static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](TSNode n) { return !is_comment(n); }));

  // f[a; b; c]
  auto one_line = [&] {
    std::string out = formatter.format_node(callee);
    out += '[';
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        out += "; ";
      }
      out += formatter.format_node(items[j]);
    }
    out += ']';
    return out;
  };
  const bool always_multi_line = items.size() >= 5 || formatter.contains_comment(args);
  if (items.empty() || (formatter.in_one_line_candidate() && !always_multi_line)) {
    return one_line();
  }
  if (formatter.in_one_line_candidate()) {
    formatter.cannot_be_one_line();
    return std::string(formatter.text(node));
  }
  if (!always_multi_line) {
    if (std::optional<std::string> line = formatter.one_line(node)) {
      return std::move(*line);
    }
  }

  const std::string ind0 = formatter.closing_indent();
  const std::string ind1 = formatter.indent_string(1);
  const std::string ind2 = formatter.indent_string(2);
  const std::string_view callee_text = formatter.text(callee);
  const bool conditional = callee_text.size() == 1 && ((callee_text == "$" && content >= 3) ||
                                                       (callee_text == "?" && content == 3));
  std::string out;
  if (conditional) {
    // Conditions at one unit, their results and the final default at two.
    out += callee_text;
    out += "[\n";
    size_t written = 0;
    for (size_t j = 0; j < items.size(); ++j) {
      const TSNode item = items[j];
      if (append_own_line_comment(formatter, out, items, j, written % 2 == 1 ? ind2 : ind1)) {
        continue;
      }
      const bool deep = written % 2 == 1 || j == last;
      const std::string &indent = deep ? ind2 : ind1;
      out += indent;
      out +=
          format_at(formatter, item, start_level + (deep ? 2 : 1), indent.size(), j < last ? 1 : 0);
      if (j < last) {
        out += ';';
      }
      append_trailing_comment(formatter, out, items, j);
      out += '\n';
      ++written;
    }
  } else {
    out += format_at(formatter, callee, start_level, formatter.column(), 1);
    out += "[\n";
    for (size_t j = 0; j < items.size(); ++j) {
      const TSNode item = items[j];
      if (append_own_line_comment(formatter, out, items, j, ind1)) {
        continue;
      }
      out += ind1;
      out += format_at(formatter, item, start_level + 1, ind1.size(), j < last ? 1 : 0);
      if (j < last) {
        out += ';';
      }
      append_trailing_comment(formatter, out, items, j);
      out += '\n';
    }
  }
  out += ind0;
  out += ']';
  return out;
}

std::string format_function_body(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> named = named_children(node);
  const std::vector<TSNode> all = children(node);
  if (named.empty()) {
    // "{}" – but "{;}" keeps its semicolon.
    return all.size() > 2 ? std::string(formatter.text(node)) : std::string("{}");
  }
  // The parameter list belongs right after "{"; behind a comment it is left as written.
  for (size_t j = 1; j < named.size(); ++j) {
    if (is_kind(named[j], NodeKind::formal_parameters)) {
      return std::string(formatter.text(node));
    }
  }

  const uint64_t start_level = formatter.level();
  const bool has_parameters = is_kind(named[0], NodeKind::formal_parameters);
  const size_t first_item = has_parameters ? 1 : 0;
  std::string head;
  if (has_parameters) {
    const TSNode params = named[0];
    if (formatter.contains_comment(params)) {
      head += formatter.text(params);
    } else {
      head += '[';
      const std::vector<TSNode> names = named_children(params);
      for (size_t j = 0; j < names.size(); ++j) {
        if (j > 0) {
          head += "; ";
        }
        head += formatter.text(names[j]);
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
        if (previous != nullptr && is_kind(*previous, NodeKind::function_ctrl_expression)) {
          return std::string(formatter.text(node));
        }
        previous = &child;
      } else if (is_semicolon_token(child)) {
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
      final_semicolon = final_semicolon || is_semicolon_token(all[j]);
    }
  }

  // { a;b } and {[x; y] x }
  const bool always_multi_line = named.size() > 2 || formatter.contains_comment(node);
  if (formatter.in_one_line_candidate()) {
    if (always_multi_line) {
      formatter.cannot_be_one_line();
      return std::string(formatter.text(node));
    }
    std::string out = "{";
    out += head;
    if (!items.empty() || final_semicolon) {
      out += ' ';
    }
    for (size_t j = 0; j < items.size(); ++j) {
      if (j > 0) {
        out += ';';
      }
      out += formatter.format_node(items[j]);
    }
    if (final_semicolon) {
      out += ';';
    }
    out += " }";
    return out;
  }
  if (!always_multi_line) {
    if (std::optional<std::string> line = formatter.one_line(node)) {
      return std::move(*line);
    }
  }

  const std::string ind1 = formatter.indent_string(1);
  std::string out = "{";
  out += head;
  if (has_parameters) {
    // A comment after the parameter list stays on its line.
    append_trailing_comment(formatter, out, named, 0);
  }
  out += '\n';
  const size_t last = last_content_index(items);
  for (size_t j = 0; j < items.size(); ++j) {
    const size_t n = j + first_item; // index in `named`
    const TSNode item = items[j];
    if (is_comment(item) && n > 0 && end_row(named[n - 1]) == start_row(item)) {
      continue;
    }
    const bool semicolon = !is_comment(item) && (j < last || (j == last && final_semicolon));
    out += ind1;
    out += format_at(formatter, item, start_level + 1, ind1.size(), semicolon ? 1 : 0);
    if (semicolon) {
      out += ';';
    }
    size_t line_end = n; // the item, or its trailing comment
    if (TSNode comment = trailing_comment(named, n); !ts_node_is_null(comment)) {
      out += ' ';
      out += formatter.text(comment);
      line_end = n + 1;
    }
    size_t breaks = 1;
    if (line_end + 1 < named.size()) {
      const uint32_t next_row = start_row(named[line_end + 1]);
      const uint32_t row = end_row(named[line_end]);
      breaks = next_row > row ? next_row - row : 1;
    }
    out.append(breaks, '\n');
  }
  out += formatter.closing_indent();
  out += '}';
  return out;
}

std::string format_control_statement(Formatter &formatter, TSNode node) {
  const std::vector<TSNode> all = children(node);
  const std::vector<TSNode> named = named_children(node);
  if (all.empty()) {
    return {};
  }
  const std::string_view keyword = formatter.text(all[0]);
  if (named.empty()) {
    if (all.size() == 3) { // keyword "[" "]"
      return std::string(keyword) + "[]";
    }
    return std::string(formatter.text(node));
  }
  // Control statements always take several lines.
  if (formatter.in_one_line_candidate()) {
    formatter.cannot_be_one_line();
    return std::string(formatter.text(node));
  }
  // A comment in the condition's place, an empty statement whose ";" the layout would not
  // write, or a final ";" before the "]" («if[a;b;]»), keeps the statement as written.
  const bool final_semicolon = all.size() >= 2 && is_semicolon_token(all[all.size() - 2]);
  if (is_comment(named[0]) || final_semicolon ||
      std::any_of(named.begin(), named.end(), [](TSNode n) { return is_empty(n); })) {
    return std::string(formatter.text(node));
  }
  const uint64_t start_level = formatter.level();
  const TSNode condition = named[0];
  // The condition is followed by ";" only when statements follow it ("if[a]" has none).
  bool semicolon_after_condition = false;
  for (size_t j = 0; j < all.size(); ++j) {
    if (ts_node_eq(all[j], condition)) {
      for (size_t k = j + 1; k < all.size() && !semicolon_after_condition; ++k) {
        semicolon_after_condition = is_semicolon_token(all[k]);
      }
      break;
    }
  }
  std::string out;
  out += keyword;
  out += '[';
  out += format_at(formatter, condition, start_level + 1, formatter.column() + out.size(),
                   semicolon_after_condition ? 1 : 0);
  if (semicolon_after_condition) {
    out += ';';
  }
  std::vector<TSNode> body(named.begin() + 1, named.end());
  if (TSNode comment = trailing_comment(named, 0); !ts_node_is_null(comment)) {
    out += ' ';
    out += formatter.text(comment);
    body.erase(body.begin());
  }
  out += '\n';
  const std::string ind1 = formatter.indent_string(1);
  const size_t last = last_content_index(body);
  for (size_t j = 0; j < body.size(); ++j) {
    const TSNode item = body[j];
    if (is_comment(item)) {
      // The first body comment follows the condition (or its trailing comment) in `named`.
      const bool own_line = j == 0 ? true : is_own_line(body, j);
      if (own_line) {
        out += ind1;
        out += formatter.text(item);
        out += '\n';
      }
      continue;
    }
    out += ind1;
    if (ts_node_has_error(item)) {
      out += formatter.text(item);
    } else {
      out += format_at(formatter, item, start_level + 1, ind1.size(), j < last ? 1 : 0);
    }
    if (j < last) {
      out += ';';
    }
    append_trailing_comment(formatter, out, body, j);
    out += '\n';
  }
  out += formatter.closing_indent();
  out += ']';
  return out;
}

std::string reflow_symbols(const Formatter &formatter, const std::vector<ReflowToken> &tokens) {
  // A one-line candidate keeps every symbol on its line.
  const bool may_break = !formatter.in_one_line_candidate();
  const std::string ind1 = formatter.indent_string(1);
  const uint64_t max_width = formatter.max_width();
  std::string out;
  uint64_t position = formatter.column();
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
      out += token.text;
      ++position;
      after_comma = true;
      continue;
    }
    // One more column for the "," a break would add, or for what follows the last symbol.
    const uint64_t need = token.text.size() + (j < last_symbol ? 1 : formatter.trailing());
    if (may_break && position + need > max_width) {
      if (!first && !after_comma) {
        out += ',';
      }
      out += '\n';
      out += ind1;
      position = ind1.size();
    }
    out += token.text;
    position += token.text.size();
    first = false;
    after_comma = false;
  }
  return out;
}

} // namespace tarvik::layout
