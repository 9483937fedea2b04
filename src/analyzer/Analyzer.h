// The Analyzer owns the q and k parsers and the workspace (every analysed document, the name
// index and the catalogue). `analyze` parses a document and commits its analysis; the features
// are functions over one document and the workspace (Hover.h, XRefs.h, ...), which it hands out
// read-only.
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
#include "analyzer/Workspace.h"
#include "support/ProjectConfig.h"
#include "support/Protocol.h"

namespace tarvik {

// The patterns the files of a workspace are found with (the command line uses them too):
// inclusions below the root, exclusions against the whole path.
inline const std::vector<std::string> kWorkspaceIncludeGlobs{"**/*.q", "**/*.k"};
inline const std::vector<std::string> kWorkspaceExcludeGlobs{"**/tmp"};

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

  // Analyses every q and k file below `root_uri` once, publishing nothing: the files are read and
  // analysed together (see `analyze_together`) on a pool of the machine's size.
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

  // The documents analysed so far, the name index, the catalogue and the settings, as the
  // features read them.
  const Workspace &workspace() const { return workspace_; }
  const Document *document(const std::string &uri) const { return workspace_.document(uri); }

  // The workspace folder index_workspace goes through (a URL), if any.
  const std::optional<std::string> &root_uri() const { return workspace_.root_uri; }
  void set_root_uri(std::optional<std::string> uri) { workspace_.root_uri = std::move(uri); }

  // Parse and analyse every document from scratch instead of reusing its previous tree and
  // results (the answers are the same). Set from the environment variable TARVIK_FROM_SCRATCH
  // (any value but "" and "0"), so a user can rule the incremental path out.
  bool from_scratch() const { return from_scratch_; }
  void set_from_scratch(bool from_scratch) { from_scratch_ = from_scratch; }

  // The project settings (tarvik.toml at the workspace root): `[workspace] exclude` limits
  // index_workspace, `[lint] globals` lists names the scope checks take as defined. Set them
  // before indexing; the defaults apply until then.
  void set_project_config(ProjectConfig config) {
    set_external_globals(config.lint_globals);
    workspace_.config = std::move(config);
  }
  const ProjectConfig &project_config() const { return workspace_.config; }

private:
  ParserPtr q_parser_;
  ParserPtr k_parser_;
  Workspace workspace_;
  bool from_scratch_ = false;
};

} // namespace tarvik
