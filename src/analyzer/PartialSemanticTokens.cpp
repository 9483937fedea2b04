// Semantic tokens of a range, and the edits between two answers.
#include "analyzer/PartialSemanticTokens.h"

#include <algorithm>

namespace tarvik {
namespace {

// The numbers of one token in a flattened list.
constexpr size_t kTokenSize = 5;

bool before(uint32_t line, uint32_t character, const lsp::Position &position) {
  return line != position.line ? line < position.line : character < position.character;
}

} // namespace

std::vector<lsp::SemanticToken> semantic_tokens_in_range(const Document &document,
                                                         const lsp::Range &range) {
  std::vector<lsp::SemanticToken> inside;
  uint32_t line = 0;
  uint32_t start = 0;
  for (const auto &token : document.tokens) {
    line += token.line;
    start = token.line == 0 ? start + token.start : token.start;
    if (!before(line, start, range.end)) {
      break; // sorted by position: every later token starts after the range
    }
    // A token lies on one line: it overlaps the range when it ends after the range's start.
    bool ends_after_start = line != range.start.line ? line > range.start.line
                                                     : start + token.length > range.start.character;
    if (!ends_after_start) {
      continue;
    }
    inside.push_back({line, start, token.length, token.token_type, token.token_modifiers});
  }
  // Re-encoded from the start of the document: the first token is relative to (0, 0).
  uint32_t previous_line = 0;
  uint32_t previous_start = 0;
  for (auto &token : inside) {
    uint32_t absolute_line = token.line;
    uint32_t absolute_start = token.start;
    token.line = absolute_line - previous_line;
    token.start = token.line == 0 ? absolute_start - previous_start : absolute_start;
    previous_line = absolute_line;
    previous_start = absolute_start;
  }
  return inside;
}

std::vector<SemanticTokensEdit> semantic_token_edits(const std::vector<uint32_t> &before,
                                                     const std::vector<uint32_t> &after) {
  if (before == after) {
    return {};
  }
  size_t shortest = std::min(before.size(), after.size());
  size_t prefix = 0;
  while (prefix < shortest && before[prefix] == after[prefix]) {
    ++prefix;
  }
  prefix -= prefix % kTokenSize;
  size_t suffix = 0;
  while (suffix < shortest - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  suffix -= suffix % kTokenSize;
  SemanticTokensEdit edit;
  edit.start = static_cast<uint32_t>(prefix);
  edit.delete_count = static_cast<uint32_t>(before.size() - prefix - suffix);
  edit.data.assign(after.begin() + static_cast<std::ptrdiff_t>(prefix),
                   after.end() - static_cast<std::ptrdiff_t>(suffix));
  return {std::move(edit)};
}

} // namespace tarvik
