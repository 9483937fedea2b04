#include <map>

#include "server/Server.h"

namespace tarvik::server {

json Server::prepare_rename(const params::TextDocumentPosition &at) {
  std::optional<lsp::Range> range;
  {
    auto analysis = analyzer->read();
    range = analysis->prepare_rename(at.uri, at.line, at.character);
  }
  return range ? json(*range) : json(nullptr);
}

json Server::rename(const params::TextDocumentPosition &at, const std::string &new_name) {
  std::vector<Analyzer::RenameEdit> edits;
  {
    auto analysis = analyzer->read();
    edits = analysis->rename_edits(at.uri, at.line, at.character, new_name);
  }
  if (edits.empty()) {
    return nullptr;
  }
  // One member per document; the edits of a document keep the order of the references.
  std::map<std::string, std::vector<lsp::TextEdit>> changes;
  for (auto &edit : edits) {
    changes[edit.uri].push_back(std::move(edit.edit));
  }
  return {{"changes", changes}};
}

} // namespace tarvik::server
