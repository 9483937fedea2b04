// Semantic tokens: emitted by the analysis walk, encoded once per analysis, answered as stored.
#include "analyzer/SemanticHighlighting.h"

#include <algorithm>

#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {

void emit_parameter_token(TSNode identifier, const NameTable &parameters,
                          AnalysisContext &context) {
  // An identifier that names no parameter gets no token.
  if (!parameters.contains(trimmed_text(context.text, identifier))) {
    return;
  }
  lsp::Range range = context.positions.range(identifier);
  // The length is the column span on the start line; type is parameter and there are no modifiers.
  context.results.tokens.push_back({range.start.line, range.start.character,
                                    range.end.character - range.start.character,
                                    static_cast<uint32_t>(SemanticTokenType::parameter), 0});
}

void emit_parameter_tokens_below(TSNode node, const NameTable &parameters,
                                 AnalysisContext &context) {
  // A function body has parameters of its own, so a body given as `node` emits nothing.
  if (context.kinds.of(node) == NodeKind::function_body) {
    return;
  }
  syntax::walk(node, [&](TSNode descendant) {
    NodeKind kind = context.kinds.of(descendant);
    if (kind == NodeKind::local_identifier) {
      emit_parameter_token(descendant, parameters, context);
    }
    // Nested bodies are skipped whole; every other node is entered.
    return kind != NodeKind::function_body ? syntax::Visit::descend : syntax::Visit::skip;
  });
}

std::vector<lsp::SemanticToken> encode_tokens(std::vector<lsp::SemanticToken> tokens) {
  // A stable sort keeps tokens at the same position in the order they were emitted.
  std::stable_sort(tokens.begin(), tokens.end(), [](const auto &a, const auto &b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  uint32_t line = 0;
  uint32_t start = 0;
  for (auto &token : tokens) {
    // Each token becomes relative to the one before: absolute (3,4), (3,10), (5,2) encode as
    // (3,4), (0,6), (2,2), since the start is relative only on the same line.
    uint32_t delta_line = token.line - line;
    uint32_t delta_start = delta_line == 0 ? token.start - start : token.start;
    line = token.line;
    start = token.start;
    token.line = delta_line;
    token.start = delta_start;
  }
  return tokens;
}

} // namespace tarvik
