#include "server/Outgoing.h"

#include <cerrno>
#include <unistd.h>

#include "server/Framing.h"
#include "support/Log.h"

namespace tarvik::server {

Outgoing::Outgoing(Sink sink) : sink_(std::move(sink)) {}

bool Outgoing::write_locked(const json &message) {
  // Strings taken from documents may hold invalid UTF-8; they are sent with U+FFFD instead of
  // failing the whole message.
  const auto body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!sink_(frame(body))) {
    log::error("tarvik::server", "failed to write a message to standard output");
    return false;
  }
  return true;
}

bool Outgoing::send(const json &message) {
  std::lock_guard lock(mutex_);
  return write_locked(message);
}

bool Outgoing::send_then_enter(const json &message, ConnectionState next) {
  std::lock_guard lock(mutex_);
  const bool sent = write_locked(message);
  if (state_ != ConnectionState::exited) {
    state_ = next;
  }
  return sent;
}

bool Outgoing::send_if_initialized(const json &message) {
  std::lock_guard lock(mutex_);
  if (state_ != ConnectionState::initialized && state_ != ConnectionState::shut_down) {
    return false;
  }
  write_locked(message);
  return true;
}

ConnectionState Outgoing::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Outgoing::enter(ConnectionState next) {
  std::lock_guard lock(mutex_);
  if (state_ != ConnectionState::exited) {
    state_ = next;
  }
}

Outgoing::Sink fd_sink(int fd) {
  return [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
}

} // namespace tarvik::server
