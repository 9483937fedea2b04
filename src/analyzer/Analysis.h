// One document's analysis, from its syntax tree to what the workspace keeps of it. Every path
// that analyses documents (the editor's open and change, start-up indexing, the command line)
// takes the same steps:
//   1. `walk`: the walk of the tree, which needs the document alone (and its previous analysis,
//      to take over what an edit left alone);
//   2. `enter_names`: the names the document defines replace its old ones in the name index;
//   3. `check`: the scope checks, against the names of every document;
//   4. `commit`: the document becomes what the analysis found.
// One document goes through them at once (`analyze_document`); many documents are walked and
// checked in parallel, entering their names in between, so each sees the names of all others.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/AnalysisContext.h"
#include "analyzer/Document.h"
#include "analyzer/IncrementalAnalysis.h"
#include "analyzer/Reparse.h"
#include "analyzer/Workspace.h"
#include "support/Protocol.h"

namespace tarvik {

// A document between the steps. The analysis context refers to the text and URL beside it, so
// an analysis stays where it was made.
class DocumentAnalysis {
public:
  DocumentAnalysis(std::string uri, SourceLanguage language, std::string text, TreePtr tree);
  DocumentAnalysis(const DocumentAnalysis &) = delete;
  DocumentAnalysis &operator=(const DocumentAnalysis &) = delete;

  const std::string &uri() const { return uri_; }
  const TopLevelAnalysis &result() const { return result_; }

  // Walks the tree. `previous` is the document's last analysis when the tree was re-parsed from
  // its tree (`changes` then says what changed), null otherwise; it is taken over in pieces.
  void walk(const Workspace &workspace, Document *previous,
            const std::optional<TreeChanges> &changes);
  // Makes `document`'s definitions in the index those this analysis found.
  void enter_names(Workspace &workspace, Document &document);
  // Runs the scope checks; `document` must have had its names entered.
  void check(const Document &document);
  // Replaces `document` with this analysis and answers the document's diagnostics.
  std::vector<lsp::Diagnostic> commit(const Workspace &workspace, Document &document);

private:
  std::string uri_;
  SourceLanguage language_;
  std::string text_;
  TreePtr tree_;
  std::unique_ptr<AnalysisContext> context_;
  TopLevelAnalysis result_;
};

// The four steps for one document: `tree` is its new tree, `changes` as for `walk`.
std::vector<lsp::Diagnostic> analyze_document(Workspace &workspace, const std::string &uri,
                                              SourceLanguage language, std::string text,
                                              TreePtr tree,
                                              const std::optional<TreeChanges> &changes);

} // namespace tarvik
