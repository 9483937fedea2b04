#include "server/ClientHandle.h"

#include "support/Log.h"

namespace tarvik::server {

ClientHandle::ClientHandle(std::shared_ptr<Outgoing> outgoing) : outgoing_(std::move(outgoing)) {}

void ClientHandle::notify_log_message(MessageType type, const std::string &message) const {
  outgoing_->send({{"jsonrpc", "2.0"},
                   {"method", "window/logMessage"},
                   {"params", {{"type", static_cast<int>(type)}, {"message", message}}}});
}

void ClientHandle::notify_diagnostics(const std::string &uri,
                                      const std::vector<lsp::Diagnostic> &diagnostics,
                                      std::optional<int32_t> version) const {
  json params = {{"uri", uri}, {"diagnostics", diagnostics}};
  if (version) {
    params["version"] = *version;
  }
  const json message = {
      {"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}};
  if (!outgoing_->send_if_initialized(message)) {
    log::trace("tarvik::server", "dropped diagnostics for {}: the connection is not initialised",
               uri);
  }
}

} // namespace tarvik::server
