// Runs the built tarvik executable as a child process and talks LSP to it over pipes, the way
// an editor does. Every read has a deadline, so a server that hangs fails the test instead of
// blocking it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace tarvik::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

class LspProcess {
public:
  // Starts TARVIK_EXE with `env` added to (or replacing in) the environment.
  using Env = std::map<std::string, std::string>;
  explicit LspProcess(const Env &env = {});
  ~LspProcess();
  LspProcess(const LspProcess &) = delete;
  LspProcess &operator=(const LspProcess &) = delete;

  void send(const json &message);
  void send_raw(const std::string &bytes);
  void request(int id, const std::string &method, const json &params = nullptr);
  void notify(const std::string &method, const json &params = nullptr);
  void close_stdin();

  // The next message from the server, or nullopt when none arrives before the deadline or the
  // server closed its output.
  std::optional<json> read(std::chrono::milliseconds timeout = 10s);
  // Reads until the response with `id`; notifications on the way are kept for `read`.
  std::optional<json> response(const json &id, std::chrono::milliseconds timeout = 10s);
  // Reads until a notification named `method`; other messages on the way are kept too.
  std::optional<json> notification(const std::string &method,
                                   std::chrono::milliseconds timeout = 10s);

  // Performs initialize/initialized and returns the initialize response.
  json initialize(const json &root_uri = nullptr, const json &capabilities = json::object());

  // Waits for the process to end; its exit status, or nullopt (after killing it) on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);
  // The server's process id (for reading its memory use from /proc).
  int pid() const { return pid_; }
  // Everything written to standard error so far (complete only after `wait`).
  std::string stderr_text();
  // Waits until standard error holds `text`; false when it does not before the deadline.
  bool wait_for_stderr(const std::string &text, std::chrono::milliseconds timeout = 10s);

private:
  bool read_bytes(std::chrono::steady_clock::time_point deadline);
  std::optional<json> take_message();

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buffer_;
  std::vector<json> held_;
  std::mutex stderr_mutex_;
  std::condition_variable stderr_grew_;
  std::string stderr_; // guarded by stderr_mutex_
  std::thread stderr_reader_;
  bool exited_ = false;
};

// A text document identifier / position as requests carry them.
json text_document(const std::string &uri);
json position_params(const std::string &uri, uint32_t line, uint32_t character);

} // namespace tarvik::testing
