#include "server/Outgoing.h"

#include "server/Framing.h"
#include "support/Log.h"
#include "support/WriteAll.h"

namespace tarvik::server {

Outgoing::Outgoing(Sink sink) : sink_(std::move(sink)) {}

namespace {
// Bodies up to this size are copied behind their header and written in one piece; larger ones
// are written after the header without the copy.
constexpr size_t copy_limit = size_t{64} << 10;
} // namespace

bool Outgoing::write_locked(const json &message) {
  // Strings taken from documents may hold invalid UTF-8; they are sent with U+FFFD instead of
  // failing the whole message.
  return write_body_locked(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool Outgoing::write_body_locked(std::string_view body) {
  const bool written = body.size() <= copy_limit ? sink_(frame(body))
                                                 : sink_(frame_header(body.size())) && sink_(body);
  if (!written) {
    log::error("tarvik::server", "failed to write a message to standard output");
  }
  return written;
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

bool Outgoing::send_body_if_initialized(std::string_view body) {
  std::lock_guard lock(mutex_);
  if (state_ != ConnectionState::initialized && state_ != ConnectionState::shut_down) {
    return false;
  }
  write_body_locked(body);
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
  return [fd](std::string_view bytes) { return write_all(fd, bytes); };
}

} // namespace tarvik::server
