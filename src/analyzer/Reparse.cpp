/*
 * Turns a whole-text change into the single edit between the common prefix and suffix of the two
 * texts, with byte offsets kept on character boundaries and points counted in bytes. That edit is
 * applied to a copy of the old tree, which tree-sitter reparses; the changed ranges are taken from
 * that copy before it is deleted. `reparse` chooses between this reuse and a fresh parse by how
 * much of the new text is unchanged. `tree_difference` walks two trees in step to report where
 * they first disagree.
 */
#include "analyzer/Reparse.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "syntax/Syntax.h"

namespace tarvik {
namespace {

constexpr size_t block_size = 256;

// Length of the longest common prefix of a and b.
size_t common_prefix(std::string_view a, std::string_view b) {
  size_t limit = std::min(a.size(), b.size());
  size_t i = 0;
  // Whole 256-byte blocks are compared with memcmp first and the rest byte by byte; with a limit
  // of 600, two blocks reach 512 and up to 88 bytes are then checked one at a time.
  while (i + block_size <= limit && std::memcmp(a.data() + i, b.data() + i, block_size) == 0) {
    i += block_size;
  }
  while (i < limit && a[i] == b[i]) {
    ++i;
  }
  return i;
}

// Length of the longest common suffix of a and b, at most `limit` bytes.
size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  size_t n = 0;
  // The same from the ends; `limit` keeps the suffix from reaching into the prefix.
  while (n + block_size <= limit &&
         std::memcmp(a.data() + a.size() - n - block_size, b.data() + b.size() - n - block_size,
                     block_size) == 0) {
    n += block_size;
  }
  while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) {
    ++n;
  }
  return n;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The point after `text[from, to)` when `text[from]` is at `start`.
TSPoint advance(TSPoint start, std::string_view text, size_t from, size_t to) {
  TSPoint point = start;
  const char *data = text.data();
  size_t line_start = std::string_view::npos;
  for (size_t i = from; i < to;) {
    // memchr jumps from one line feed to the next; `line_start` ends as the offset just after the
    // last one.
    const void *found = std::memchr(data + i, '\n', to - i);
    if (found == nullptr) {
      break;
    }
    ++point.row;
    i = static_cast<size_t>(static_cast<const char *>(found) - data) + 1;
    line_start = i;
  }
  // With no line feed, the column grows by the byte count; otherwise it is the byte count since
  // the last line feed. From (2,5), "ab\ncd" gives (3,2).
  if (line_start == std::string_view::npos) {
    point.column += static_cast<uint32_t>(to - from);
  } else {
    point.column = static_cast<uint32_t>(to - line_start);
  }
  return point;
}

} // namespace

std::optional<TSInputEdit> edit_between(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) {
    return std::nullopt;
  }
  size_t prefix = common_prefix(old_text, new_text);
  // Limiting the suffix to the shorter length minus the prefix keeps the two from overlapping: old
  // "aXa" and new "aa" give prefix 1 and suffix 1, so bytes 1..2 of the old text become the empty
  // range 1..1.
  size_t suffix =
      common_suffix(old_text, new_text, std::min(old_text.size(), new_text.size()) - prefix);
  // Keep both ends on character boundaries: never start inside a multi-byte sequence, never
  // end inside one.
  while (prefix > 0 && ((prefix < old_text.size() && is_continuation(old_text[prefix])) ||
                        (prefix < new_text.size() && is_continuation(new_text[prefix])))) {
    --prefix;
  }
  // Suffix bytes are equal in both texts, so checking the old text is enough.
  while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) {
    --suffix;
  }

  TSInputEdit edit{};
  edit.start_byte = static_cast<uint32_t>(prefix);
  edit.old_end_byte = static_cast<uint32_t>(old_text.size() - suffix);
  edit.new_end_byte = static_cast<uint32_t>(new_text.size() - suffix);
  // The prefix is identical in both texts, so both end points are advanced from the same start
  // point.
  edit.start_point = advance({0, 0}, old_text, 0, prefix);
  edit.old_end_point = advance(edit.start_point, old_text, prefix, edit.old_end_byte);
  edit.new_end_point = advance(edit.start_point, new_text, prefix, edit.new_end_byte);
  return edit;
}

namespace {

// Parses `new_text` reusing `old_tree` edited by `edit`.
TSTree *parse_edited(TSParser *parser, const TSTree *old_tree,
                     const std::optional<TSInputEdit> &edit, std::string_view new_text,
                     std::optional<TreeChanges> *changes) {
  // Only the copy is edited, so the caller's `old_tree` is left as it was.
  TSTree *edited = ts_tree_copy(old_tree);
  if (edit) {
    ts_tree_edit(edited, &*edit);
  }
  TSTree *tree = ts_parser_parse_string(parser, edited, new_text.data(),
                                        static_cast<uint32_t>(new_text.size()));
  if (tree != nullptr && changes != nullptr) {
    uint32_t count = 0;
    // The changed ranges compare the edited copy with the new tree, so they must be taken before
    // the copy is deleted.
    TSRange *ranges = ts_tree_get_changed_ranges(edited, tree, &count);
    changes->emplace(TreeChanges{edit, std::vector<TSRange>(ranges, ranges + count)});
    std::free(ranges); // allocated by the runtime's default allocator (malloc)
  }
  ts_tree_delete(edited);
  return tree;
}

} // namespace

TSTree *reparse_from(TSParser *parser, const TSTree *old_tree, std::string_view old_text,
                     std::string_view new_text, std::optional<TreeChanges> *changes) {
  // With equal texts the edit is none and the copy is reparsed unedited.
  return parse_edited(parser, old_tree, edit_between(old_text, new_text), new_text, changes);
}

TSTree *reparse(TSParser *parser, const TSTree *old_tree, std::string_view old_text,
                std::string_view new_text, std::optional<TreeChanges> *changes) {
  if (old_tree != nullptr) {
    const auto edit = edit_between(old_text, new_text);
    // The unchanged bytes are the new text minus the inserted span: for 1000 new bytes with the
    // edit at 100..700, 400 are unchanged, fewer than 500, so the text is parsed from scratch.
    const size_t unchanged = new_text.size() - (edit ? edit->new_end_byte - edit->start_byte : 0);
    // When most of the text is new, re-using the old tree would only add the checks of its
    // nodes to a full parse.
    if (unchanged >= new_text.size() / 2) {
      return parse_edited(parser, old_tree, edit, new_text, changes);
    }
  }
  // From scratch; `changes` is not written on this path.
  return ts_parser_parse_string(parser, nullptr, new_text.data(),
                                static_cast<uint32_t>(new_text.size()));
}

std::optional<std::string> tree_difference(const TSTree *a, const TSTree *b) {
  // Both cursors walk their trees in pre-order in step.
  syntax::Cursor ca(ts_tree_root_node(a));
  syntax::Cursor cb(ts_tree_root_node(b));
  std::optional<std::string> difference;
  for (;;) {
    TSNode na = ca.node();
    TSNode nb = cb.node();
    const char *fa = ca.field_name();
    const char *fb = cb.field_name();
    TSPoint sa = ts_node_start_point(na), sb = ts_node_start_point(nb);
    TSPoint ea = ts_node_end_point(na), eb = ts_node_end_point(nb);
    // Field names are compared first by presence and then by text, so strcmp never sees null.
    bool same = ts_node_symbol(na) == ts_node_symbol(nb) &&
                ts_node_is_named(na) == ts_node_is_named(nb) &&
                ts_node_is_missing(na) == ts_node_is_missing(nb) &&
                ts_node_is_extra(na) == ts_node_is_extra(nb) &&
                ts_node_has_error(na) == ts_node_has_error(nb) &&
                ts_node_start_byte(na) == ts_node_start_byte(nb) &&
                ts_node_end_byte(na) == ts_node_end_byte(nb) && sa.row == sb.row &&
                sa.column == sb.column && ea.row == eb.row && ea.column == eb.column &&
                ts_node_child_count(na) == ts_node_child_count(nb) &&
                (fa == nullptr) == (fb == nullptr) && (fa == nullptr || std::strcmp(fa, fb) == 0);
    if (!same) {
      difference =
          fmt::format("{} [{}..{}] ({}:{}-{}:{}) {} children, field {} vs {} [{}..{}] "
                      "({}:{}-{}:{}) {} children, field {}",
                      ts_node_type(na), ts_node_start_byte(na), ts_node_end_byte(na), sa.row,
                      sa.column, ea.row, ea.column, ts_node_child_count(na), fa ? fa : "-",
                      ts_node_type(nb), ts_node_start_byte(nb), ts_node_end_byte(nb), sb.row,
                      sb.column, eb.row, eb.column, ts_node_child_count(nb), fb ? fb : "-");
      break;
    }
    // Same child counts, so both cursors always move alike.
    if (ca.first_child()) {
      cb.first_child();
      continue;
    }
    bool more = false;
    for (;;) {
      if (ca.next_sibling()) {
        cb.next_sibling();
        more = true;
        break;
      }
      // Climbing past the root means every node was visited and all were the same.
      if (!ca.parent()) {
        break;
      }
      cb.parent();
    }
    // The walk ended with no mismatch, so `difference` stays none.
    if (!more) {
      break;
    }
  }
  return difference;
}

} // namespace tarvik
