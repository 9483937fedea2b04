// The protocol handlers: the client handle, the one Analyzer behind the analysis lock, and one
// member function per method (those of the editor features are in EditorRequests).
// `register_handlers` (Server.cpp) is the table of every handled method: how its params are read
// and which handler answers it; the handlers follow it there.
//
// Handlers never answer with an error: when nothing is found the answer is null or an empty
// list. A handler that uses the Analyzer gets the turn its request reserved on arrival; it holds
// the lock for exactly one call into the Analyzer (or the formatter) and releases it before
// anything is sent. A request cancelled before its turn comes never reaches its handler; the
// handlers whose call goes through every document (or every statement) also pass the request's
// cancellation token into it, and answer nothing once it is set.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/AnalysisLock.h"
#include "server/ClientHandle.h"
#include "server/Connection.h"
#include "server/Params.h"

namespace tarvik::server {

struct Server {
  using Turn = AnalysisLock::Turn;
  using Position = params::TextDocumentPosition;

  // Logs "creating tarvik" and builds the Analyzer (which loads both grammars and the
  // catalogue).
  explicit Server(ClientHandle client_handle);

  ClientHandle client;
  std::shared_ptr<AnalysisLock> analyzer;
  // Whether the client takes completion edits with separate insert and replace ranges (it said
  // so in initialize).
  std::atomic<bool> insert_replace{false};

  // Lifecycle.
  json initialize(const params::Initialize &init, Turn turn);
  json shutdown();

  // Document synchronisation. These run on the reader thread in arrival order: each queues its
  // update and answers whether the caller must start `apply_updates` for the document (false
  // when a drain already runs for it and will pick the update up, or when there is nothing to
  // apply).
  bool did_open(params::DidOpen open);
  bool did_change(params::DidChange change);
  bool did_close(params::DidClose close);
  // Applies the queued updates of `uri` in order, each under the exclusive lock, and publishes
  // the diagnostics of each (an empty list for a close) after releasing it. A text replaced by
  // a newer one before its turn is neither analysed nor published.
  void apply_updates(const std::string &uri);

  // Requests.
  json completion(const Position &at, Turn turn, const CancellationToken &cancel);
  json completion_resolve(const json &item);
  json hover(const Position &at, Turn turn);
  json signature_help(const Position &at, Turn turn);
  json definition(const Position &at, Turn turn);
  json references(const Position &at, Turn turn, const CancellationToken &cancel);
  json document_highlight(const Position &at, Turn turn);
  json document_symbol(const std::string &uri, Turn turn);
  json workspace_symbol(const std::string &query, Turn turn, const CancellationToken &cancel);
  json prepare_rename(const Position &at, Turn turn);
  json rename(const params::Rename &rename, Turn turn, const CancellationToken &cancel);
  json formatting(const params::Formatting &format, Turn turn, const CancellationToken &cancel);
};

// The capabilities answered to `initialize`.
json server_capabilities();

// Registers every handled method with the connection.
void register_handlers(Connection &connection, std::shared_ptr<Server> server);

} // namespace tarvik::server
