// Semantic tokens answered in part: the tokens of a range of a document, and the edits that turn
// the tokens of an earlier answer into those of the current one.
#pragma once

#include <cstdint>
#include <vector>

#include "analyzer/Document.h"
#include "support/Protocol.h"

namespace tarvik {

// The semantic tokens of `document` that overlap `range`, delta-encoded from the start of the
// document as a whole answer is.
std::vector<lsp::SemanticToken> semantic_tokens_in_range(const Document &document,
                                                         const lsp::Range &range);

// Replaces `delete_count` numbers from `start` of a flattened token list with `data`.
struct SemanticTokensEdit {
  uint32_t start = 0;
  uint32_t delete_count = 0;
  std::vector<uint32_t> data;
  friend bool operator==(const SemanticTokensEdit &, const SemanticTokensEdit &) = default;
};

// The edits that turn the flattened tokens `before` into `after`: none when they are equal, else
// one, replacing whole tokens between the tokens both share at the start and at the end.
std::vector<SemanticTokensEdit> semantic_token_edits(const std::vector<uint32_t> &before,
                                                     const std::vector<uint32_t> &after);

} // namespace tarvik
