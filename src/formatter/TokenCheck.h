// The formatter's safety check: a rewritten text is parsed again and must read as the tokens it
// replaces, so a layout can never change what a program means. A statement is checked on its
// own as it is laid out; a damaged document is checked once more as a whole, since the parser's
// recovery from a syntax error can reach from one statement into the next.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "support/Protocol.h"

namespace tarvik::token_check {

// How the layout of a statement reads.
enum class StatementReading : uint8_t {
  same,           // as the statement as written
  other_q_tokens, // q's own lexical rules read other tokens
  other_leaves,   // the grammar parses it into other leaves, or more than one statement
};

// How `formatted`, standing in the document `source` in place of `statement`, reads: first with
// q's own lexical rules (white space before "/" and "-", touching names and literals, which the
// grammar does not fully model), then with the grammar. It reads the same when it parses on its
// own into one statement without new syntax errors, and its leaves equal the statement's leaves
// apart from "," inserted by the symbol reflow. It must also start with a token and not end in a
// line break, so the text around the statement reads as before.
StatementReading read_statement(TSNode statement, std::string_view source,
                                std::string_view formatted);

// True when the document `source` (parsed into `tree`) with `edits` applied reads as the same
// tokens (texts only; ";" and "," may be added) and the parser recovers from its errors in the
// same places: the same tokens fall into ERROR nodes and the same tokens are made up at the same
// places. `bytes` holds the byte range each edit replaces. Only the text from byte `from`, a
// place where the parser reads the rest of the document as a document of its own, is parsed
// again; the edits before it are taken as checked.
bool document_keeps_tokens(const TSTree *tree, std::string_view source,
                           const std::vector<lsp::TextEdit> &edits,
                           const std::vector<std::pair<uint32_t, uint32_t>> &bytes, uint32_t from);

} // namespace tarvik::token_check
