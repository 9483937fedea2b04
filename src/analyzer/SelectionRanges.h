// Selection ranges: for a place in a document, the ranges an editor widens the selection
// through, from the token there out to the whole document.
#pragma once

#include <vector>

#include "analyzer/Document.h"
#include "support/Protocol.h"

namespace tarvik {

// For each position, the ranges of the token at it and of every syntax node around it (the
// expression, the argument, the statement, the function body, the top-level statement, the
// namespace block), ending with the whole document: innermost first, each one different from the
// one before and containing it. A position between two tokens takes the one starting there, else
// the one ending there; a position in blanks starts from the smallest node around it. The chain
// is as long as the nesting is deep.
std::vector<std::vector<lsp::Range>> selection_ranges(const Document &document,
                                                      const std::vector<lsp::Position> &positions);

} // namespace tarvik
