// Folding ranges: the multi-line constructs of a document an editor can fold away.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analyzer/Document.h"

namespace tarvik {

enum class FoldingKind {
  code,    // a function, list, table, dictionary, query, bracket block, call or control statement
  comment, // a block comment, or a run of two or more comment lines
  region,  // a `\d .ns` block
};

// Lines and characters are protocol positions. `start_character` is where the fold starts
// (after an opening bracket) and `end_character` where it ends (before the closing one); both are
// absent when the construct has no bracket there, or when only lines are asked for.
struct FoldingRange {
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  std::optional<uint32_t> start_character;
  std::optional<uint32_t> end_character;
  FoldingKind kind = FoldingKind::code;
  friend bool operator==(const FoldingRange &, const FoldingRange &) = default;
};

// The folding ranges of `document`, ordered by start line, at most one per start line (the one
// reaching furthest), each ending on the last line of its construct. A `\d .ns` block runs from
// its `\d` line to the last line holding text before the next `\d` line (or the end of the
// text). With `lines_only`, no characters are given.
std::vector<FoldingRange> folding_ranges(const Document &document, bool lines_only);

} // namespace tarvik
