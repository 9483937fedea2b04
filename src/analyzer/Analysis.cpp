#include "analyzer/Analysis.h"

#include <utility>

#include "analyzer/SemanticHighlighting.h"

namespace tarvik {

DocumentAnalysis::DocumentAnalysis(std::string uri, SourceLanguage language, std::string text,
                                   TreePtr tree)
    : uri_(std::move(uri)), language_(language), text_(std::move(text)), tree_(std::move(tree)) {}

void DocumentAnalysis::walk(const Workspace &workspace, Document *previous,
                            const std::optional<TreeChanges> &changes) {
  context_ = std::make_unique<AnalysisContext>(text_, uri_, kinds_of(grammar_of(language_)),
                                               workspace.names, workspace.externals);
  // The previous analysis is taken over where it still holds (see IncrementalAnalysis.h).
  const bool incremental = previous != nullptr && changes.has_value() && previous->tree &&
                           previous->language == language_;
  if (!incremental) {
    result_ = walk_top_level_nodes(ts_tree_root_node(tree_.get()), nullptr, *context_);
    return;
  }
  // The document's own globals count only when the other documents' names are as they were.
  const NameTable *globals =
      previous->names_version == workspace.names_version ? &previous->globals : nullptr;
  PreviousAnalysis taken{previous->text, previous->top_level, *changes, globals};
  result_ = walk_top_level_nodes(ts_tree_root_node(tree_.get()), &taken, *context_);
}

void DocumentAnalysis::enter_names(Workspace &workspace, Document &document) {
  DefinitionMap definitions;
  for (const auto &symbol : result_.records.results.definitions) {
    definitions[symbol.name].push_back(symbol);
  }
  // A change in the set of names the document defines changes what the scope checks of every
  // other document see.
  bool same_names = definitions.size() == document.definitions.size();
  for (auto it = definitions.begin(); same_names && it != definitions.end(); ++it) {
    same_names = document.definitions.contains(it->first);
  }
  workspace.names.remove(document.definitions);
  document.definitions = std::move(definitions);
  workspace.names.add(document.definitions);
  if (!same_names) {
    ++workspace.names_version;
  }
}

void DocumentAnalysis::check(const Document &document) {
  // The index counts the document's own names too; the checks count them out.
  context_->counted_own = &document.definitions;
  check_scopes(result_, *context_);
}

std::vector<lsp::Diagnostic> DocumentAnalysis::commit(const Workspace &workspace,
                                                      Document &document) {
  TopLevelRecords &records = result_.records;
  records.walked = result_.walked;
  document.uri = uri_;
  document.namespaces = records.results.spans;
  document.tokens = encode_tokens(records.results.tokens);
  document.globals = std::move(result_.globals);
  document.names_version = workspace.names_version;
  document.top_level = std::move(records);
  document.language = language_;
  document.tree = std::move(tree_);
  document.text = std::move(text_);
  context_.reset();
  return std::move(result_.diagnostics);
}

std::vector<lsp::Diagnostic> analyze_document(Workspace &workspace, const std::string &uri,
                                              SourceLanguage language, std::string text,
                                              TreePtr tree,
                                              const std::optional<TreeChanges> &changes) {
  Document &document = workspace.documents[uri];
  DocumentAnalysis analysis(uri, language, std::move(text), std::move(tree));
  analysis.walk(workspace, &document, changes);
  analysis.enter_names(workspace, document);
  analysis.check(document);
  return analysis.commit(workspace, document);
}

} // namespace tarvik
