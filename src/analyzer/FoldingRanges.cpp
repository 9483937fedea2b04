// Folding ranges from one walk over the syntax tree. A construct on a single line can hold no
// multi-line one, so the walk passes over the inside of every single-line node.
#include "analyzer/FoldingRanges.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Whether nothing but blanks comes before `node` on its line.
bool starts_its_line(std::string_view text, TSNode node) {
  uint32_t start = ts_node_start_byte(node);
  uint32_t column = ts_node_start_point(node).column;
  if (start > text.size() || column > start) {
    return false;
  }
  std::string_view before = text.substr(start - column, column);
  return std::all_of(before.begin(), before.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The last line of `node`: a comment that takes its line break ends at the start of the next
// line, which it does not reach.
uint32_t last_line(TSNode node) {
  TSPoint start = ts_node_start_point(node);
  TSPoint end = ts_node_end_point(node);
  return end.row > start.row && end.column == 0 ? end.row - 1 : end.row;
}

bool is_code_fold(NodeKind kind) {
  switch (kind) {
  case NodeKind::function_body:
  case NodeKind::list:
  case NodeKind::table:
  case NodeKind::dictionary:
  case NodeKind::sql:
  case NodeKind::block:
  case NodeKind::call:
  case NodeKind::ctrl_statement:
  case NodeKind::function_ctrl_expression:
    return true;
  default:
    return false;
  }
}

bool is_opening(std::string_view token) { return token == "{" || token == "(" || token == "["; }
bool is_closing(std::string_view token) { return token == "}" || token == ")" || token == "]"; }

// The characters of a bracketed construct: after its first opening bracket when that is on its
// first line, and before its closing bracket when it ends with one.
void add_characters(FoldingRange &range, TSNode node, std::string_view text,
                    PositionMap &positions) {
  TSNode opening{};
  TSNode last{};
  syntax::for_each_child(node, [&](TSNode child) {
    if (ts_node_is_null(opening) && !ts_node_is_named(child) &&
        is_opening(node_text(text, child))) {
      opening = child;
    }
    last = child;
  });
  if (!ts_node_is_null(opening) && ts_node_start_point(opening).row == range.start_line) {
    range.start_character =
        positions.position(ts_node_end_byte(opening), ts_node_end_point(opening)).character;
  }
  if (!ts_node_is_null(last) && last.id != opening.id && !ts_node_is_named(last) &&
      !ts_node_is_missing(last) && is_closing(node_text(text, last)) &&
      ts_node_start_point(last).row == range.end_line) {
    range.end_character =
        positions.position(ts_node_start_byte(last), ts_node_start_point(last)).character;
  }
}

// A `\d` line that starts or ends a namespace.
struct NamespaceMark {
  uint32_t row = 0;
  uint32_t byte = 0;
  bool starts = false;
};

// The line of the last character other than a blank before `byte`, which lies on `row`; `floor`
// when there is none after the start of line `floor`.
uint32_t last_text_line_before(std::string_view text, uint32_t byte, uint32_t row, uint32_t floor) {
  size_t at = std::min<size_t>(byte, text.size());
  while (at > 0 && row > floor && is_blank(text[at - 1])) {
    if (text[at - 1] == '\n') {
      --row;
    }
    --at;
  }
  return row;
}

} // namespace

std::vector<FoldingRange> folding_ranges(const Document &document, bool lines_only) {
  std::vector<FoldingRange> ranges;
  if (!document.tree) {
    return ranges;
  }
  std::string_view text = document.text;
  const KindTable &kinds = kinds_of(grammar_of(document.language));
  PositionMap positions(text);
  TSNode root = ts_tree_root_node(document.tree.get());
  std::vector<uint32_t> comment_lines; // lines holding a one-line comment and nothing else
  std::vector<NamespaceMark> marks;

  // A namespace's first children are its `\d` line and its name; a `\d` with no name after it
  // (the parser makes one up when the text has none) opens nothing.
  enum class Expect { anything, opening, name } expect = Expect::anything;
  NamespaceMark opening;
  syntax::walk(root, [&](TSNode node) {
    NodeKind kind = kinds.of(node);
    TSPoint start = ts_node_start_point(node);
    Expect expected = std::exchange(expect, Expect::anything);
    if (expected == Expect::opening && kind == NodeKind::namespace_start) {
      opening = {start.row, ts_node_start_byte(node), true};
      expect = Expect::name;
    } else if (expected == Expect::name && kind == NodeKind::global_identifier &&
               ts_node_end_byte(node) > ts_node_start_byte(node)) {
      marks.push_back(opening);
    } else if (kind == NodeKind::namespace_end) {
      marks.push_back({start.row, ts_node_start_byte(node), false});
    } else if (kind == NodeKind::namespace_) {
      expect = Expect::opening;
      return syntax::Visit::descend;
    }
    if (kind == NodeKind::comment) {
      uint32_t end_line = last_line(node);
      if (end_line > start.row) {
        ranges.push_back({start.row, end_line, std::nullopt, std::nullopt, FoldingKind::comment});
      } else if (starts_its_line(text, node)) {
        comment_lines.push_back(start.row);
      }
      return syntax::Visit::skip;
    }
    if (ts_node_end_point(node).row == start.row) {
      return syntax::Visit::skip;
    }
    if (is_code_fold(kind)) {
      FoldingRange range;
      range.start_line = start.row;
      range.end_line = ts_node_end_point(node).row;
      if (!lines_only) {
        add_characters(range, node, text, positions);
      }
      ranges.push_back(range);
    }
    return syntax::Visit::descend;
  });

  // Runs of comment lines.
  for (size_t first = 0; first < comment_lines.size();) {
    size_t last = first;
    while (last + 1 < comment_lines.size() && comment_lines[last + 1] == comment_lines[last] + 1) {
      ++last;
    }
    if (last > first) {
      ranges.push_back({comment_lines[first], comment_lines[last], std::nullopt, std::nullopt,
                        FoldingKind::comment});
    }
    first = last + 1;
  }

  // Each `\d .ns` block ends before the next `\d` line (the marks are in the order of the
  // text), or at the end of the text.
  const auto text_end_row = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i].starts) {
      continue;
    }
    uint32_t end_line =
        i + 1 < marks.size()
            ? last_text_line_before(text, marks[i + 1].byte, marks[i + 1].row, marks[i].row)
            : last_text_line_before(text, static_cast<uint32_t>(text.size()), text_end_row,
                                    marks[i].row);
    if (end_line > marks[i].row) {
      ranges.push_back({marks[i].row, end_line, std::nullopt, std::nullopt, FoldingKind::region});
    }
  }

  // One range per start line: the one reaching furthest; of equals, one with characters, else
  // the outer one.
  std::stable_sort(ranges.begin(), ranges.end(), [](const FoldingRange &a, const FoldingRange &b) {
    if (a.start_line != b.start_line) {
      return a.start_line < b.start_line;
    }
    if (a.end_line != b.end_line) {
      return a.end_line > b.end_line;
    }
    return a.start_character.has_value() && !b.start_character.has_value();
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end(),
                           [](const FoldingRange &a, const FoldingRange &b) {
                             return a.start_line == b.start_line;
                           }),
               ranges.end());
  return ranges;
}

} // namespace tarvik
