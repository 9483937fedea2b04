// Conversions between tree-sitter points (row, byte column) and protocol positions (line,
// UTF-16 code units). Every feature that sends or receives a position goes through here:
// `to_lsp_position` for a single place, `PositionMap` for the many places of one analysis.
//
// Rules for text that does not line up with UTF-16:
//  - A byte that does not start a valid UTF-8 sequence counts as one UTF-16 unit, as if it had
//    been replaced by U+FFFD; a sequence cut short by the end of the range counts one unit per
//    remaining byte.
//  - A position whose character lies past the end of its row is clamped to the end of the row
//    (before the line feed), so it still addresses that row.
//  - A position that falls between the two units of a surrogate pair addresses the start of
//    that character (the character is never split).
//  - A line past the last row of the text is passed through unchanged (row = line, column =
//    character): no node contains such a point, so lookups find only the root.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tree_sitter/api.h>

#include "support/Protocol.h"
#include "support/Unicode.h"

namespace tarvik {

// Position of the place at byte offset `byte` whose tree-sitter point is `point`.
lsp::Position to_lsp_position(std::string_view text, uint32_t byte, TSPoint point);

// Range of a node of a tree parsed from `text`.
lsp::Range to_lsp_range(std::string_view text, TSNode node);

// Point for a protocol position received from the editor.
TSPoint to_point(std::string_view text, uint32_t line, uint32_t character);

// The rows of one text, found once, for converting many protocol positions of it: each
// conversion then costs the length of the part of its row before the position, not the text
// before its row. Refers to the text, which must outlive it.
class LineIndex {
public:
  explicit LineIndex(std::string_view text);
  // The same as `to_point(text, line, character)`.
  TSPoint point(uint32_t line, uint32_t character) const;
  // How many characters precede the position on its row, for a person counting columns: a
  // code point counts once whatever its UTF-16 length, as does a byte that starts no valid
  // UTF-8 sequence. The position is placed as `point` places it; on a line past the last row
  // `character` is passed through.
  uint32_t characters_before(uint32_t line, uint32_t character) const;

private:
  std::string_view text_;
  std::vector<size_t> row_starts_; // the byte where each row starts
};

// The bytes of `node` in `text`: the source between its start and end byte.
std::string_view node_text(std::string_view text, TSNode node);

// Converts tree-sitter points of one text into protocol positions. Gives the same results as
// `to_lsp_position`, but answers directly when the text is ASCII, and on a long row with other
// characters counts from a checkpoint near the point instead of from the start of the row, so a
// long row is not re-scanned for every node on it.
class PositionMap {
public:
  explicit PositionMap(std::string_view text);
  lsp::Position position(uint32_t byte, TSPoint point);
  lsp::Range range(TSNode node);
  lsp::Range range(TSNode from, TSNode to); // from's start to to's end

private:
  struct Checkpoint {
    size_t byte;
    uint32_t units; // UTF-16 units from the start of the row to `byte`
  };
  std::string_view text_;
  bool ascii_ = true;
  std::unordered_map<size_t, std::vector<Checkpoint>> checkpoints_; // by row start
};

// Node text trimmed of Unicode white space at both ends, or empty when it is not valid UTF-8.
std::string_view trimmed_text(std::string_view text, TSNode node);

} // namespace tarvik
