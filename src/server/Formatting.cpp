#include "formatter/FormatDocument.h"
#include "server/Server.h"

namespace tarvik::server {

json Server::formatting(const std::string &uri, uint32_t tab_size) {
  std::optional<Analyzer::Snapshot> document;
  FormatSettings settings;
  {
    auto analysis = analyzer->read();
    document = analysis->snapshot(uri);
    settings = format_settings(analysis->project_config(), tab_size);
  }
  // Laid out without the lock, on the copies: updates and queries go on meanwhile.
  std::vector<lsp::TextEdit> edits;
  if (document) {
    edits = format_text(document->text, document->tree.get(), settings);
  }
  return edits.empty() ? json(nullptr) : json(edits);
}

} // namespace tarvik::server
