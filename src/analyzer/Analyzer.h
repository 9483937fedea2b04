// The Analyzer owns the q and k parsers, the built-in catalogue and every per-document table.
// One call to `analyze` parses a document, walks its tree once and replaces the document's
// entries; every query only reads the tables.
//
// The Analyzer has no lock of its own: the server keeps it behind a readers-writer lock, taking
// it exclusively for `analyze`/`index_workspace`/formatting and shared for every query.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/Document.h"
#include "analyzer/NameResolution.h"
#include "analyzer/Reparse.h"
#include "support/ProjectConfig.h"
#include "support/Protocol.h"

namespace tarvik {

// The language of a workspace file: k for the extension ".k", q for any other or none.
SourceLanguage language_of_path(const std::string &path);

// One row of the built-in catalogue as offered by completion and hover.
struct CatalogEntry {
  std::string label;
  std::string detail;
  std::string documentation;
  lsp::CompletionItemKind kind = lsp::CompletionItemKind::Function;
};

// The word found at a position: a leaf node with non-empty trimmed text.
struct NodeInfo {
  std::string kind;
  std::string text;  // trimmed text
  std::string scope; // enclosing_function_name of the node
  TSPoint start{};
  TSPoint end{};
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
};

// The patterns the files of a workspace are found with (the command line uses them too):
// inclusions below the root, exclusions against the whole path.
inline const std::vector<std::string> kWorkspaceIncludeGlobs{"**/*.q", "**/*.k"};
inline const std::vector<std::string> kWorkspaceExcludeGlobs{"**/tmp"};

// Function name -> its signature: the catalogue's functions and every document's.
using SignatureTable = std::unordered_map<std::string, lsp::SignatureHelp>;

// A document handed to `analyze_together`.
struct SourceDocument {
  std::string uri;
  SourceLanguage language = SourceLanguage::q;
  std::string text;
};

class ThreadPool;

class Analyzer {
public:
  // Creates both parsers (stops the process with "Error loading q grammar" / "Error loading k
  // grammar" when the runtime rejects a language) and loads the embedded catalogue.
  Analyzer();

  // Parses and analyses one document, replaces its entries and returns its diagnostics.
  std::vector<lsp::Diagnostic> analyze(const std::string &uri, SourceLanguage language,
                                       std::string text);
  // The same with the language a client's identifier names (see `language_from_id`).
  std::vector<lsp::Diagnostic> analyze(const std::string &uri, std::string_view language_id,
                                       std::string text) {
    return analyze(uri, language_from_id(language_id), std::move(text));
  }

  // Analyses every q and k file below `root_uri` once, publishing nothing.
  void index_workspace();

  // The files index_workspace analyses below `root` (a directory; a file is its own only
  // match when it is not excluded): the inclusion and exclusion patterns, then the project's
  // `[workspace] exclude`. Symbolic links are followed, and link loops end. In the order
  // index_workspace takes them.
  std::vector<std::string> workspace_files(const std::filesystem::path &root) const;

  // Analyses many documents as if each had been given to `analyze` after all the others, and
  // answers each document's diagnostics in the order given: the documents are parsed and walked
  // in parallel on `pool`, entered into the tables in the order given, and then checked again
  // in parallel against the complete index, so a document sees the names of every other one.
  // The tables end as they would after those calls. `progress` (when set) is called from the
  // workers after each step of each document, twice per document in all.
  std::vector<std::vector<lsp::Diagnostic>>
  analyze_together(std::vector<SourceDocument> documents, ThreadPool &pool,
                   const std::function<void()> &progress = {});

  // Names the project declares as defined elsewhere (a library loaded at run time): exact names
  // and namespace prefixes written "prefix.*". The scope check accepts them from the next
  // analysis on.
  void set_external_globals(const std::vector<std::string> &declared);

  // Queries. Lines and characters are protocol positions (UTF-16 code units); every range
  // returned is converted back the same way.
  std::optional<NodeInfo> node_info_at(const std::string &uri, uint32_t line,
                                       uint32_t character) const;
  std::vector<lsp::CompletionItem> completion(const std::string &uri, uint32_t line,
                                              uint32_t character) const;
  std::optional<std::string> hover(const std::string &uri, uint32_t line, uint32_t character) const;
  std::optional<lsp::SignatureHelp> signature_help(const std::string &uri, uint32_t line,
                                                   uint32_t character) const;
  std::vector<lsp::Location> goto_definition(const std::string &uri, uint32_t line,
                                             uint32_t character) const;
  std::vector<lsp::Location> find_references(const std::string &uri, uint32_t line,
                                             uint32_t character) const;
  std::vector<lsp::DocumentHighlight> document_highlights(const std::string &uri, uint32_t line,
                                                          uint32_t character) const;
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
  RenameAnswer rename(const std::string &uri, uint32_t line, uint32_t character,
                      const std::string &new_name) const;
  std::optional<lsp::Range> prepare_rename(const std::string &uri, uint32_t line,
                                           uint32_t character) const;
  std::vector<lsp::SymbolInformation> document_symbols(const std::string &uri) const;
  std::vector<lsp::SymbolInformation> workspace_symbols(std::string_view query) const;
  std::vector<lsp::SemanticToken> semantic_tokens(const std::string &uri) const;

  // The documents analysed so far, keyed by their serialized URL. A closed document stays: it
  // remains known to definitions, references and symbols.
  const Document *document(const std::string &uri) const;
  const std::unordered_map<std::string, Document> &documents() const { return documents_; }
  // The signatures completion and signature help offer, by function name.
  const SignatureTable &signatures() const { return signatures_; }
  // The built-in catalogue.
  const std::vector<CatalogEntry> &builtins() const { return builtins_; }

  // The workspace folder index_workspace goes through (a URL), if any.
  const std::optional<std::string> &root_uri() const { return root_uri_; }
  void set_root_uri(std::optional<std::string> uri) { root_uri_ = std::move(uri); }

  // Parse and analyse every document from scratch instead of reusing its previous tree and
  // results (the answers are the same). Set from the environment variable TARVIK_FROM_SCRATCH
  // (any value but "" and "0"), so a user can rule the incremental path out.
  bool from_scratch() const { return from_scratch_; }
  void set_from_scratch(bool from_scratch) { from_scratch_ = from_scratch; }

  // How the last `analyze` went: the document's top-level nodes, and how many of them it walked
  // (it took over the previous analysis of the others).
  struct TopLevelCounts {
    size_t nodes = 0;
    size_t walked = 0;
  };
  TopLevelCounts last_top_level_counts() const { return last_counts_; }

  // The project settings (tarvik.toml at the workspace root): `[workspace] exclude` limits
  // index_workspace, `[lint] globals` lists names the scope checks take as defined. Set them
  // before indexing; the defaults apply until then.
  void set_project_config(ProjectConfig config) {
    set_external_globals(config.lint_globals);
    project_config_ = std::move(config);
  }
  const ProjectConfig &project_config() const { return project_config_; }

private:
  // `changes` holds what changed when the tree was re-parsed from the document's previous tree,
  // and is none when the text was parsed from scratch.
  std::vector<lsp::Diagnostic> analyze_tree(const std::string &uri, SourceLanguage language,
                                            std::string text, TreePtr tree,
                                            const std::optional<TreeChanges> &changes);

  ParserPtr q_parser_;
  ParserPtr k_parser_;
  std::vector<CatalogEntry> builtins_;
  SignatureTable signatures_;
  std::unordered_map<std::string, Document> documents_;
  std::optional<std::string> root_uri_;
  bool from_scratch_ = false;
  // Counts the changes of the names the documents define (and of the declared externals): a
  // document whose scope checks saw the current count may keep their results.
  uint64_t names_version_ = 0;
  TopLevelCounts last_counts_;
  // How many documents define each qualified name. A name defined by at least one document
  // other than the one being analysed is a global name for that analysis; keeping the counts
  // makes an analysis cost the size of its own document instead of the whole workspace.
  NameIndex name_index_;
  ExternalNames external_globals_;

  // A reference found by `references`: where it is, how it is written there, where it starts
  // and the name of the function it is in (empty at top level).
  struct Reference {
    lsp::Location location;
    std::string written;
    uint32_t start_byte = 0;
    std::string scope;
  };
  // What the references found refer to: the name, and whether it is a global (otherwise a
  // parameter or local of the function the word is in).
  struct ReferenceTarget {
    std::string name;
    bool global = true;
  };
  // The references of the name at the position; `target`, when given, receives what they all
  // refer to.
  std::vector<Reference> references(const std::string &uri, uint32_t line, uint32_t character,
                                    ReferenceTarget *target) const;
  std::string shown_path(const std::string &uri) const;
  // Why `new_name` cannot stand where `references` (of `target`, found from `word`) stand, or an
  // empty string when it can. `written` gives the text each reference would get.
  std::string rename_refusal(const std::string &uri, const NodeInfo &word,
                             const ReferenceTarget &target, const std::string &new_name,
                             const std::string &new_target, const std::vector<Reference> &found,
                             const std::vector<std::string> &written) const;

  // What `name`, written in `uri` at `byte`, refers to: the first of its namespace-relative
  // candidates that some document defines, else the name as written.
  std::string resolve(const std::string &uri, uint32_t byte, std::string_view name) const;
  // The same for a name written where `open` are the open namespaces.
  std::string resolve(const NamespaceChain &open, std::string_view name) const;
  ProjectConfig project_config_;
};

} // namespace tarvik
