// The sending half of the connection and the connection state. Every message leaves through
// here, framed and written whole under one mutex, so messages never interleave; the state
// changes that answering `initialize` and `shutdown` cause happen under the same mutex, right
// after the answer is written.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvik::server {

using json = nlohmann::json;

enum class ConnectionState { uninitialized, initializing, initialized, shut_down, exited };

class Outgoing {
public:
  // Writes all of `bytes`; false when the other end is gone.
  using Sink = std::function<bool(std::string_view bytes)>;

  explicit Outgoing(Sink sink);

  // Sends one message; false (with an error record) when it could not be written.
  bool send(const json &message);
  // Sends `message` and then moves to `next` (unless the connection has already exited).
  bool send_then_enter(const json &message, ConnectionState next);
  // Sends `message` only while the connection is initialised or shut down; false otherwise.
  bool send_if_initialized(const json &message);
  // The same for a body already serialised as JSON text (a large message built piece by piece
  // rather than as one JSON value).
  bool send_body_if_initialized(std::string_view body);

  ConnectionState state() const;
  // Moves to `next`; once exited the state stays exited.
  void enter(ConnectionState next);

private:
  bool write_locked(const json &message);
  bool write_body_locked(std::string_view body);

  mutable std::mutex mutex_;
  ConnectionState state_ = ConnectionState::uninitialized;
  Sink sink_;
};

// A sink writing to a file descriptor (standard output).
Outgoing::Sink fd_sink(int fd);

} // namespace tarvik::server
