// JSON-RPC 2.0 over the base protocol: reads messages in arrival order, keeps the connection
// state, refuses what the state does not allow, and runs handlers on the worker pool with at
// most four invocations in flight. Every request gets exactly one response.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "server/Framing.h"
#include "server/Outgoing.h"
#include "support/Cancellation.h"
#include "support/ThreadPool.h"

namespace tarvik::server {

// Thrown while reading a method's params when they do not have the method's shape; the request
// is answered with -32602 (a notification only logged) and no handler runs.
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown by a request's work when the request is valid but cannot be carried out (a rename to a
// name that is no q name, say); the request is answered with this error, whose message editors
// show to the user.
struct RequestFailed : std::runtime_error {
  RequestFailed(int error_code, const std::string &message)
      : std::runtime_error(message), code(error_code) {}
  int code;
};

namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_cancelled = -32800;
inline constexpr int request_failed = -32803;
} // namespace error_code

class Connection {
public:
  static constexpr std::ptrdiff_t max_in_flight = 4;
  // Deeper JSON is refused as a parse error (and never built, printed or destroyed).
  static constexpr size_t max_json_depth = 512;

  // A handler reads its params on the reader thread (throwing InvalidParams) and returns the
  // work to run on the pool. Handlers are called in arrival order, so whatever must follow the
  // order of messages belongs in the handler, not in its work; the connection does not know what
  // the work does.
  //
  // Cancellation: each request has a token, set by `$/cancelRequest` for its id. The work first
  // waits for what `ready` waits for (its turn at the analysis, say); a request cancelled by
  // then is answered with -32800 and its `run` is never called. `run` gets the token to stop
  // early where that saves work; whatever it returns once the token is set is dropped for the
  // -32800 answer.
  struct RequestWork {
    std::function<json(const CancellationToken &cancel)> run;
    std::function<void()> ready; // may be empty: nothing to wait for
  };
  using RequestHandler = std::function<RequestWork(const json &params)>;
  using NotificationWork = std::function<void()>;
  using NotificationHandler = std::function<NotificationWork(const json &params)>;

  Connection(std::shared_ptr<Outgoing> outgoing, ThreadPool &pool);

  void on_request(const std::string &method, RequestHandler handler);
  void on_notification(const std::string &method, NotificationHandler handler);

  // Serves until `exit` or the end of input, then waits for the handlers still running.
  void serve(MessageReader &reader);

private:
  // The requests in flight with one id (normally one; an editor that reuses an id before the
  // answer cancels all of them with one $/cancelRequest).
  struct Pending {
    int count = 0;
    CancellationSource cancellation;
  };

  // Returns false when the connection has ended.
  bool handle(const std::string &body);
  void handle_request(const json &id, const std::string &method, const json &params);
  void handle_notification(const std::string &method, const json &params);
  void cancel(const json &params);
  void run(std::function<void()> work);

  void respond_error(const json &id, int code, const std::string &message,
                     const std::string &data = {});

  std::shared_ptr<Outgoing> outgoing_;
  ThreadPool &pool_;
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::string, NotificationHandler> notifications_;
  std::counting_semaphore<max_in_flight> slots_{max_in_flight};
  std::atomic<int> in_flight_{0};
  std::mutex pending_mutex_;
  std::map<std::string, Pending> pending_; // by the id's JSON text, so 1 and "1" differ
};

} // namespace tarvik::server
