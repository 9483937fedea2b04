// Definitions, references, highlights and rename. A name refers to what q would find for it
// where it is written: a parameter or local of the function it is in, else the global it names
// relative to the namespaces open there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Cancellation.h"
#include "support/Protocol.h"

namespace tarvik {

std::vector<lsp::Location> goto_definition(const Workspace &workspace, const Document &document,
                                           lsp::Position position);
// Every reference to the name at the position, the definitions included: documents in URL
// order, tree order within each.
// Stops between documents once `cancel` is cancelled.
std::vector<lsp::Location> find_references(const Workspace &workspace, const Document &document,
                                           lsp::Position position,
                                           const CancellationToken &cancel = {});
// The occurrences of the word at the position in its own document.
std::vector<lsp::DocumentHighlight> document_highlights(const Document &document,
                                                        lsp::Position position);

// The edits renaming the name at the position, one per reference, in the order of
// `find_references`; or, when the new name is no q name of the right kind, a reserved word or
// built-in, or a name already visible where one of the references stands, no edits and the
// reason.
struct RenameEdit {
  std::string uri;
  lsp::TextEdit edit;
};
struct RenameAnswer {
  std::vector<RenameEdit> edits;
  std::string refusal; // empty when the rename is allowed
};
// Once `cancel` is cancelled, no edits and no refusal.
RenameAnswer rename(const Workspace &workspace, const Document &document, lsp::Position position,
                    const std::string &new_name, const CancellationToken &cancel = {});
// The range of the name a rename at the position would change, if it can be renamed.
std::optional<lsp::Range> prepare_rename(const Document &document, lsp::Position position);

} // namespace tarvik
