#include "server/Connection.h"

#include <optional>

#include "support/Log.h"

namespace tarvik::server {
namespace {

constexpr const char *target = "tarvik::server";

// The deepest nesting of arrays and objects in `text`, looking past strings.
size_t nesting_depth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool is_valid_id(const json &id) {
  return id.is_string() || id.is_number_integer() || id.is_null();
}

} // namespace

Connection::Connection(std::shared_ptr<Outgoing> outgoing, ThreadPool &pool)
    : outgoing_(std::move(outgoing)), pool_(pool) {}

void Connection::on_request(const std::string &method, RequestHandler handler) {
  requests_[method] = std::move(handler);
}

void Connection::on_notification(const std::string &method, NotificationHandler handler) {
  notifications_[method] = std::move(handler);
}

void Connection::serve(MessageReader &reader) {
  for (;;) {
    auto message = reader.next();
    if (message.status == MessageReader::Status::end) {
      log::debug(target, "end of input; closing the connection");
      break;
    }
    if (!handle(message.body)) {
      break;
    }
  }
  outgoing_->enter(ConnectionState::exited);
  // Let the handlers still running finish and send their answers.
  for (std::ptrdiff_t i = 0; i < max_in_flight; ++i) {
    slots_.acquire();
  }
  slots_.release(max_in_flight);
}

bool Connection::handle(const std::string &body) {
  try {
    if (nesting_depth(body) > max_json_depth) {
      log::error(target, "refusing a message nested deeper than {} levels", max_json_depth);
      respond_error(nullptr, error_code::parse_error, "Parse error", "nesting too deep");
      return true;
    }
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      log::error(target, "message body is not valid JSON");
      respond_error(nullptr, error_code::parse_error, "Parse error");
      return true;
    }
    if (!message.is_object()) {
      log::error(target, "message is not a JSON-RPC object");
      respond_error(nullptr, error_code::invalid_request, "Invalid request");
      return true;
    }
    const auto id = message.find("id");
    const bool has_id = id != message.end();
    const json reply_id = has_id && is_valid_id(*id) ? *id : json(nullptr);
    const auto version = message.find("jsonrpc");
    const auto method = message.find("method");
    if (version == message.end() || *version != "2.0") {
      log::error(target, "message without \"jsonrpc\": \"2.0\"");
      respond_error(reply_id, error_code::invalid_request, "Invalid request");
      return true;
    }
    if (method == message.end()) {
      if (has_id && (message.contains("result") || message.contains("error"))) {
        // The server sends no requests, so no response can be expected.
        log::warn(target, "ignoring a response to unknown request {}", id->dump());
        return true;
      }
      log::error(target, "message is neither a request, a response nor a notification");
      respond_error(reply_id, error_code::invalid_request, "Invalid request");
      return true;
    }
    if (!method->is_string() || (has_id && !is_valid_id(*id))) {
      log::error(target, "request with a malformed method or id");
      respond_error(reply_id, error_code::invalid_request, "Invalid request");
      return true;
    }
    const auto params = message.find("params");
    static const json no_params;
    const json &params_value = params == message.end() ? no_params : *params;
    if (has_id) {
      handle_request(*id, method->get<std::string>(), params_value);
      return true;
    }
    if (*method == "exit") {
      return false;
    }
    handle_notification(method->get<std::string>(), params_value);
  } catch (const std::exception &e) {
    log::error(target, "failed to handle a message: {}", e.what());
  }
  return true;
}

void Connection::handle_request(const json &id, const std::string &method, const json &params) {
  const auto state = outgoing_->state();
  if (state == ConnectionState::shut_down || state == ConnectionState::exited) {
    respond_error(id, error_code::invalid_request, "Invalid request");
    return;
  }
  if (method == "initialize") {
    if (state != ConnectionState::uninitialized) {
      log::warn(target, "received a second initialize request");
      respond_error(id, error_code::invalid_request, "Invalid request");
      return;
    }
  } else if (state != ConnectionState::initialized) {
    respond_error(id, error_code::server_not_initialized, "Server not initialized");
    return;
  }

  const auto found = requests_.find(method);
  if (found == requests_.end()) {
    log::error(target, "method not found: {}", method);
    respond_error(id, error_code::method_not_found, "Method not found");
    return;
  }
  RequestWork work;
  try {
    work = found->second(params);
  } catch (const std::exception &e) {
    log::error(target, "invalid params for {}: {}", method, e.what());
    respond_error(id, error_code::invalid_params, "Invalid params", e.what());
    return;
  }

  if (method == "initialize") {
    outgoing_->enter(ConnectionState::initializing);
  }
  const auto key = id.dump();
  CancellationToken cancel;
  {
    std::lock_guard lock(pending_mutex_);
    auto &pending = pending_[key];
    ++pending.count;
    cancel = pending.cancellation.token();
  }
  run([this, id, key, method, cancel, work = std::move(work)]() mutable {
    json result;
    std::optional<RequestFailed> failed;
    try {
      if (work.ready && !cancel.cancelled()) {
        work.ready();
      }
      if (cancel.cancelled()) {
        log::debug(target, "{} {} cancelled before it started", method, id.dump());
      } else {
        log::trace(target, "{} {} started", method, id.dump());
        result = work.run(cancel);
      }
    } catch (const RequestFailed &e) {
      log::info(target, "{} refused: {}", method, e.what());
      failed = e;
    } catch (const std::exception &e) {
      // Handlers answer with an empty result rather than an error.
      log::error(target, "{} failed: {}", method, e.what());
      result = nullptr;
    }
    // What the work holds (its turn at the analysis) is given up before the answer is sent.
    work = {};

    {
      std::lock_guard lock(pending_mutex_);
      if (--pending_[key].count == 0) {
        pending_.erase(key);
      }
    }
    const bool cancelled = cancel.cancelled();
    json response = {{"jsonrpc", "2.0"}, {"id", id}};
    if (cancelled) {
      response["error"] = {{"code", error_code::request_cancelled},
                           {"message", "Request cancelled"}};
    } else if (failed) {
      response["error"] = {{"code", failed->code}, {"message", failed->what()}};
    } else {
      response["result"] = std::move(result);
    }
    if (method == "initialize") {
      // A cancelled initialize leaves the connection waiting for another one.
      outgoing_->send_then_enter(response, cancelled ? ConnectionState::uninitialized
                                                     : ConnectionState::initialized);
    } else if (method == "shutdown" && !cancelled) {
      outgoing_->send_then_enter(response, ConnectionState::shut_down);
    } else {
      outgoing_->send(response);
    }
  });
}

void Connection::handle_notification(const std::string &method, const json &params) {
  if (method == "$/cancelRequest") {
    cancel(params);
    return;
  }
  if (outgoing_->state() != ConnectionState::initialized) {
    log::debug(target, "dropping notification {}: the connection is not initialised", method);
    return;
  }
  const auto found = notifications_.find(method);
  if (found == notifications_.end()) {
    log::warn(target, "unhandled notification: {}", method);
    return;
  }
  NotificationWork work;
  try {
    work = found->second(params);
  } catch (const std::exception &e) {
    log::error(target, "invalid params for {}: {}", method, e.what());
    return;
  }
  run([method, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception &e) {
      log::error(target, "{} failed: {}", method, e.what());
    }
  });
}

void Connection::cancel(const json &params) {
  const auto id = params.is_object() ? params.find("id") : params.end();
  if (!params.is_object() || id == params.end() || !(id->is_string() || id->is_number_integer())) {
    log::error(target, "invalid params for $/cancelRequest");
    return;
  }
  std::lock_guard lock(pending_mutex_);
  const auto pending = pending_.find(id->dump());
  if (pending == pending_.end()) {
    log::debug(target, "cancel for request {}, which is not pending", id->dump());
    return;
  }
  pending->second.cancellation.cancel();
}

void Connection::run(std::function<void()> work) {
  slots_.acquire();
  pool_.submit([this, work = std::move(work)] {
    // The number of handlers running, for the trace log (tests read it to check the limit).
    const int running = in_flight_.fetch_add(1) + 1;
    log::trace(target, "handler started ({} in flight)", running);
    work();
    in_flight_.fetch_sub(1);
    slots_.release();
  });
}

void Connection::respond_error(const json &id, int code, const std::string &message,
                               const std::string &data) {
  json error = {{"code", code}, {"message", message}};
  if (!data.empty()) {
    error["data"] = data;
  }
  outgoing_->send({{"jsonrpc", "2.0"}, {"id", id}, {"error", error}});
}

} // namespace tarvik::server
