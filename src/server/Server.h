// The object behind every protocol handler: the client handle and the one Analyzer behind the
// analysis lock. Each handler is one member function; `register_handlers` reads each method's
// params and binds them to it.
//
// Handlers never answer with an error: when nothing is found the answer is null or an empty
// list. They take the analysis lock for exactly one call into the Analyzer (or the formatter)
// and release it before sending anything.
#pragma once

#include <cstdint>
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
  // Logs "creating tarvik" and builds the Analyzer (which loads both grammars and the
  // catalogue).
  explicit Server(ClientHandle client_handle);

  ClientHandle client;
  std::shared_ptr<AnalysisLock> analyzer;

  // Lifecycle.
  json initialize(const std::optional<std::string> &root_uri);
  json shutdown();

  // Document synchronisation. These run on the reader thread in arrival order: each queues its
  // update and answers whether the caller must start `apply_updates` for the document (false
  // when a drain already runs for it and will pick the update up).
  bool did_open(const std::string &uri, const std::string &language_id, std::string text);
  bool did_change(const std::string &uri, std::string text);
  bool did_close(const std::string &uri);
  // Applies the queued updates of `uri` in order, each under the exclusive lock, and publishes
  // the diagnostics of each (an empty list for a close) after releasing it. A text replaced by
  // a newer one before its turn is neither analysed nor published.
  void apply_updates(const std::string &uri);

  // Requests.
  json completion(const params::TextDocumentPosition &at);
  json completion_resolve(const json &item);
  json hover(const params::TextDocumentPosition &at);
  json signature_help(const params::TextDocumentPosition &at);
  json definition(const params::TextDocumentPosition &at);
  json references(const params::TextDocumentPosition &at);
  json document_highlight(const params::TextDocumentPosition &at);
  json document_symbol(const std::string &uri);
  json workspace_symbol(const std::string &query);
  json prepare_rename(const params::TextDocumentPosition &at);
  json rename(const params::TextDocumentPosition &at, const std::string &new_name);
  json semantic_tokens_full(const std::string &uri);
  json formatting(const std::string &uri, uint32_t tab_size);
};

// The capabilities answered to `initialize`.
json server_capabilities();

// Registers every handled method with the connection.
void register_handlers(Connection &connection, std::shared_ptr<Server> server);

} // namespace tarvik::server
