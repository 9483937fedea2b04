// Notifications from the server to the editor. Both operations return once the message has
// been handed to the writer and never fail towards the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/Outgoing.h"
#include "support/Protocol.h"

namespace tarvik::server {

// window/logMessage types.
enum class MessageType : int { Error = 1, Warning = 2, Info = 3, Log = 4 };

class ClientHandle {
public:
  explicit ClientHandle(std::shared_ptr<Outgoing> outgoing);

  // window/logMessage; sent in every connection state.
  void notify_log_message(MessageType type, const std::string &message) const;

  // textDocument/publishDiagnostics; `version` is left out when absent. Only sent while the
  // connection is initialised or shut down, otherwise dropped with a trace record.
  void notify_diagnostics(const std::string &uri, const std::vector<lsp::Diagnostic> &diagnostics,
                          std::optional<int32_t> version) const;

private:
  std::shared_ptr<Outgoing> outgoing_;
};

} // namespace tarvik::server
