// What the features read besides the document they are asked about: every analysed document by
// URL, the index of the names the documents define, the built-in catalogue and the project's
// settings. The Analyzer owns the one workspace and is the only one to change it; features take
// it read-only, next to the document and the position they answer for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/Document.h"
#include "analyzer/NameResolution.h"
#include "support/ProjectConfig.h"
#include "support/Protocol.h"

namespace tarvik {

// One row of the built-in catalogue as offered by completion and hover.
struct CatalogEntry {
  std::string label;
  std::string detail;
  std::string documentation;
  lsp::CompletionItemKind kind = lsp::CompletionItemKind::Function;
};

// The signature `document` records last for the function `name`, if any.
const lsp::SignatureHelp *recorded_signature(const Document &document, std::string_view name);

// Function name -> its signature.
using SignatureTable = std::unordered_map<std::string, lsp::SignatureHelp>;

struct Workspace {
  // The documents analysed so far, keyed by their serialized URL. A closed document stays: it
  // remains known to definitions, references and symbols.
  std::unordered_map<std::string, Document> documents;
  // How many documents define each qualified name. A name defined by at least one document
  // other than the one being analysed is a global name for that analysis; keeping the counts
  // makes an analysis cost the size of its own document instead of the whole workspace.
  NameIndex names;
  // Names the project declares as defined elsewhere.
  ExternalNames externals;
  // Counts the changes of the names the documents define (and of the declared externals): a
  // document whose scope checks saw the current count may keep their results.
  uint64_t names_version = 0;
  // The built-in catalogue and the signatures of its functions.
  std::vector<CatalogEntry> builtins;
  SignatureTable builtin_signatures;
  // The workspace folder (a URL), if any, and the settings of its tarvik.toml.
  std::optional<std::string> root_uri;
  ProjectConfig config;

  const Document *document(const std::string &uri) const;
  // Every document, in URL order: answers built from many documents list them in this order,
  // whatever the order of the table.
  std::vector<const Document *> sorted_documents() const;

  // What `name`, written where `open` are the open namespaces, refers to: the first of its
  // namespace-relative candidates that some document defines, else the name as written.
  std::string resolve(const NamespaceChain &open, std::string_view name) const;
  // The same for a name written in `document` at `byte`.
  std::string resolve(const Document &document, uint32_t byte, std::string_view name) const;

  // The signature of the function `name`: the one the asking document `near` records, else the
  // first document's (in URL order) that defines it with a parameter list, else the catalogue's.
  const lsp::SignatureHelp *signature(std::string_view name, const Document *near) const;
  // Whether the catalogue holds `name`.
  bool is_builtin(std::string_view name) const;

  // A document as a message names it: its path below the workspace root, else its URL.
  std::string shown_path(const std::string &uri) const;
};

} // namespace tarvik
