// Semantic tokens: the token types the server announces in its legend, the tokens the analysis
// walk emits, and their encoding for the protocol.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/AnalysisContext.h"
#include "analyzer/NameResolution.h"
#include "support/Protocol.h"

namespace tarvik {

// The token types, in legend order: a token's type is its index in `semantic_token_types`.
enum class SemanticTokenType : uint32_t { variable, parameter, type, class_ };

// The legend's token type names, indexed by `SemanticTokenType`.
inline constexpr std::array<std::string_view, 4> semantic_token_types{"variable", "parameter",
                                                                      "type", "class"};

// Adds a "parameter" token for `identifier` when it names one of `parameters`. The analysis
// walk calls this for every local identifier inside a function body, with the parameters of the
// nearest enclosing body, declarations included.
void emit_parameter_token(TSNode identifier, const NameTable &parameters, AnalysisContext &context);

// The same for every local identifier in the subtree of `node`, leaving function bodies out: for
// a part of a body that the analysis walk does not enter.
void emit_parameter_tokens_below(TSNode node, const NameTable &parameters,
                                 AnalysisContext &context);

// Sorts absolute tokens by position (keeping the order of equal ones) and delta-encodes them.
std::vector<lsp::SemanticToken> encode_tokens(std::vector<lsp::SemanticToken> tokens);

} // namespace tarvik
