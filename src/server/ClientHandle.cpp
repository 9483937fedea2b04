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
  // A large document can have a million diagnostics: the message is written one diagnostic at
  // a time instead of being built as one JSON value first, which would take several times the
  // memory of its text. The keys come in the order a JSON object would print them.
  const auto text = [](const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  std::string body = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics",)"
                     R"("params":{"diagnostics":[)";
  body.reserve(body.size() + diagnostics.size() * 128 + uri.size() + 32);
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (i > 0) {
      body += ',';
    }
    lsp::append_json(body, diagnostics[i]);
  }
  body += R"(],"uri":)";
  body += text(uri);
  if (version) {
    body += R"(,"version":)";
    body += std::to_string(*version);
  }
  body += "}}";
  if (!outgoing_->send_body_if_initialized(body)) {
    log::trace("tarvik::server", "dropped diagnostics for {}: the connection is not initialised",
               uri);
  }
}

} // namespace tarvik::server
