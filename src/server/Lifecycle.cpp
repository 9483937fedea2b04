#include "server/Server.h"
#include "support/Log.h"

namespace tarvik::server {

json server_capabilities() {
  return {
      {"textDocumentSync", 1},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {"\""}}, {"resolveProvider", true}}},
      {"signatureHelpProvider", {{"triggerCharacters", {"[", ";"}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"documentFormattingProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"semanticTokensProvider",
       {{"legend",
         {{"tokenTypes", {"variable", "parameter", "type", "class"}},
          {"tokenModifiers", json::array()}}},
        {"full", true}}},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
  };
}

json Server::initialize(const std::optional<std::string> &root_uri) {
  // Sent while the request is still unanswered, so the editor sees it before the response.
  client.notify_log_message(MessageType::Info, "tarvik initialized!");
  if (root_uri) {
    auto analysis = analyzer->write();
    analysis->root_uri = *root_uri;
    try {
      analysis->index_workspace();
    } catch (const std::exception &e) {
      // The editor still gets the capabilities; the workspace is just not indexed.
      log::error("tarvik::server", "indexing the workspace at {} failed: {}", *root_uri, e.what());
    }
  }
  return {{"capabilities", server_capabilities()}};
}

json Server::shutdown() {
  log::info("tarvik::server", "shutting down tarvik");
  return nullptr;
}

} // namespace tarvik::server
