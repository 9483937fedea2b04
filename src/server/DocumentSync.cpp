#include "server/Server.h"

namespace tarvik::server {

bool Server::did_open(const std::string &uri, const std::string &language_id, std::string text) {
  return analyzer->updates.post(
      {DocumentUpdates::Kind::analyse, uri, language_from_id(language_id), std::move(text)});
}

bool Server::did_change(const std::string &uri, std::string text) {
  // A change carries no language identifier: the URL's extension decides.
  return analyzer->updates.post(
      {DocumentUpdates::Kind::analyse, uri, language_from_url(uri), std::move(text)});
}

bool Server::did_close(const std::string &uri) {
  // The document's entries stay: it remains known to definitions, references and symbols.
  return analyzer->updates.post({DocumentUpdates::Kind::close, uri, {}, {}});
}

void Server::apply_updates(const std::string &uri) {
  for (;;) {
    std::vector<lsp::Diagnostic> diagnostics;
    {
      // The next update is taken under the lock, so texts that arrived while this drain
      // waited for it have already replaced the stale ones.
      auto analysis = analyzer->apply();
      auto update = analyzer->updates.next(uri);
      if (!update) {
        return;
      }
      if (update->kind == DocumentUpdates::Kind::analyse) {
        diagnostics = analysis->analyze(uri, update->language, std::move(update->text));
      }
    }
    client.notify_diagnostics(uri, diagnostics, std::nullopt);
  }
}

} // namespace tarvik::server
