// The analysis of a document, top-level node by top-level node, taking over what the previous
// analysis recorded for the nodes an edit left alone.
//
// The editor sends the whole text on every change; the parser re-parses from the previous tree
// and tells where the structure of the tree changed. A top-level node away from the edit and
// from those changed ranges, with the same text, the same named node before it and the same
// namespaces open, gives the same walk results as before, only moved by the rows and bytes the
// edit added or removed before it.
// The scope checks of its functions also depend on every global name: they are taken over only
// when the document's own globals and the names of the other documents are what they were.
// Whatever is taken over is exactly what walking the node again would give, so the answers of
// the incremental and the from-scratch analysis are the same.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/AnalysisContext.h"
#include "analyzer/Document.h"
#include "analyzer/Reparse.h"

namespace tarvik {

// The previous analysis of the document: its text and records, what the re-parse changed (the
// edit and where the tree's structure changed), and the document's own globals when the names
// of the other documents have not changed since (null otherwise).
struct PreviousAnalysis {
  std::string_view text;
  TopLevelRecords &records; // taken over: left in pieces
  const TreeChanges &changes;
  const NameTable *globals = nullptr;
};

struct TopLevelAnalysis {
  TopLevelRecords records;
  NameTable globals;                        // the globals the document defines
  size_t walked = 0;                        // top-level nodes walked (the others were taken over)
  std::vector<lsp::Diagnostic> diagnostics; // every report of the document, in order, once checked
  // Between the two steps: the reports on the root node, and the scope checks of each walked
  // node (by its index), waiting for the names of every document.
  std::vector<lsp::Diagnostic> root_reports;
  std::vector<std::pair<size_t, std::vector<PendingScope>>> pending;
};

// The first step: walks the tree under `root` (its text is `context.text`), taking over from
// `previous` when it is given. The results are complete but for the scope checks.
TopLevelAnalysis walk_top_level_nodes(TSNode root, PreviousAnalysis *previous,
                                      AnalysisContext &context);

// The second step: runs the scope checks the walk queued, against the names `context` sees, and
// places each body's reports where the walk reached it; `diagnostics` is then complete.
void check_scopes(TopLevelAnalysis &analysis, AnalysisContext &context);

} // namespace tarvik
