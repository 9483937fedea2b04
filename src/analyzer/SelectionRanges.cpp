// Selection ranges: one descent from the root to the token at each position, with a cursor that
// skips whole subtrees by their size, then the ranges of the nodes passed, innermost first.
#include "analyzer/SelectionRanges.h"

#include <string_view>

#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

// A tree cursor that frees itself and can be moved down to any node of its tree.
class DescentCursor {
public:
  explicit DescentCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~DescentCursor() { ts_tree_cursor_delete(&cursor_); }
  DescentCursor(const DescentCursor &) = delete;
  DescentCursor &operator=(const DescentCursor &) = delete;

  // The child of the current node holding `byte`, else the non-empty child ending at `byte`;
  // null when there is neither. The cursor is left on that child, or somewhere below the current
  // node when the answer is null.
  TSNode child_at(uint32_t byte) {
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor_, byte > 0 ? byte - 1 : 0) < 0) {
      return {};
    }
    TSNode found{};
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor_);
      uint32_t start = ts_node_start_byte(child);
      uint32_t end = ts_node_end_byte(child);
      if (start > byte) {
        break;
      }
      if (byte < end) {
        found = child;
        break;
      }
      if (end == byte && start < byte) {
        found = child; // taken unless a later child holds the byte
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    if (!ts_node_is_null(found)) {
      ts_tree_cursor_reset(&cursor_, found);
    }
    return found;
  }

private:
  TSTreeCursor cursor_;
};

// The byte offsets at which the lines of `text` start.
std::vector<uint32_t> line_starts(std::string_view text) {
  std::vector<uint32_t> starts{0};
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    starts.push_back(static_cast<uint32_t>(at + 1));
  }
  return starts;
}

} // namespace

std::vector<std::vector<lsp::Range>> selection_ranges(const Document &document,
                                                      const std::vector<lsp::Position> &positions) {
  std::vector<std::vector<lsp::Range>> chains;
  chains.reserve(positions.size());
  std::string_view text = document.text;
  const std::vector<uint32_t> starts = line_starts(text);
  PositionMap map(text);
  const auto last_row = static_cast<uint32_t>(starts.size() - 1);
  const lsp::Range whole{
      {0, 0},
      map.position(static_cast<uint32_t>(text.size()),
                   {last_row, static_cast<uint32_t>(text.size() - starts.back())})};
  TSNode root = document.tree ? ts_tree_root_node(document.tree.get()) : TSNode{};

  std::vector<TSNode> path;
  for (const auto &position : positions) {
    std::vector<lsp::Range> chain;
    path.clear();
    if (position.line <= last_row && !ts_node_is_null(root)) {
      uint32_t row_start = starts[position.line];
      uint32_t row_end = position.line < last_row ? starts[position.line + 1] - 1
                                                  : static_cast<uint32_t>(text.size());
      uint32_t column =
          to_point(text.substr(row_start, row_end - row_start), 0, position.character).column;
      uint32_t byte = row_start + column;
      if (ts_node_start_byte(root) <= byte && byte <= ts_node_end_byte(root)) {
        path.push_back(root);
        DescentCursor cursor(root);
        for (TSNode child = cursor.child_at(byte); !ts_node_is_null(child);
             child = cursor.child_at(byte)) {
          path.push_back(child);
        }
      }
    }
    for (size_t i = path.size(); i-- > 0;) {
      lsp::Range range = map.range(path[i]);
      if (chain.empty() || chain.back() != range) {
        chain.push_back(range);
      }
    }
    if (chain.empty() || chain.back() != whole) {
      chain.push_back(whole);
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}

} // namespace tarvik
