#include "formatter/FormatDocument.h"
#include "server/Server.h"

namespace tarvik::server {

json Server::formatting(const std::string &uri, uint32_t tab_size) {
  std::vector<lsp::TextEdit> edits;
  {
    // Exclusive although formatting only reads: no update or query runs meanwhile.
    auto analysis = analyzer->write();
    if (const Document *document = analysis->document(uri)) {
      edits = format_text(document->text, document->tree.get(),
                          format_settings(analysis->project_config(), tab_size));
    }
  }
  return edits.empty() ? json(nullptr) : json(edits);
}

} // namespace tarvik::server
