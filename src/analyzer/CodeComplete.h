// Completion from the names in scope at the cursor, the workspace's documents and the built-in
// catalogue, matched and ranked against the name being typed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Cancellation.h"
#include "support/Protocol.h"

namespace tarvik {

// Answers longer than this are cut by the server and marked incomplete.
inline constexpr size_t completion_limit = 200;

// The name being typed at a cursor, read from the text alone (q names: letters, digits, "_" and
// "."), so damaged documents have one too. `begin` <= `cursor` <= `end` are byte offsets.
struct TypedName {
  size_t begin = 0;
  size_t cursor = 0;
  size_t end = 0;
  std::string_view prefix; // begin..cursor
  lsp::Range insert;       // begin..cursor, in protocol positions
  lsp::Range replace;      // begin..end
};
TypedName typed_name(std::string_view text, lsp::Position position);

// How well `pattern` matches `candidate`: a case-sensitive prefix beats any fuzzy match
// (characters in order, any case), and among fuzzy matches those at the starts of words
// (after "." or "_", and the first character) score higher. None when it does not match.
std::optional<int> match_score(std::string_view pattern, std::string_view candidate);

// Every matching item, best first, each with its rank in `sortText`, a `filterText` and an
// edit replacing the name being typed. `document` may be null (a document the server does not
// know): there is then no name being typed, no edit, and every name is offered.
// Stops between documents once `cancel` is cancelled.
std::vector<lsp::CompletionItem> completion(const Workspace &workspace, const Document *document,
                                            lsp::Position position,
                                            const CancellationToken &cancel = {});

} // namespace tarvik
