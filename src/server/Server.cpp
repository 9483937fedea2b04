#include "server/Server.h"

#include "support/Log.h"

namespace tarvik::server {

Server::Server(ClientHandle client_handle) : client(std::move(client_handle)) {
  log::info("tarvik::server", "creating tarvik");
  analyzer = std::make_shared<AnalysisLock>(std::make_unique<Analyzer>());
}

void register_handlers(Connection &connection, std::shared_ptr<Server> server) {
  using Lock = Connection::Lock;
  using Position = params::TextDocumentPosition;

  // Lifecycle.
  connection.on_request("initialize", Lock::analysis, [server](const json &p) {
    const auto &init = params::object(p, "params");
    std::optional<std::string> root_uri;
    const auto root = init.find("rootUri");
    if (root != init.end() && !root->is_null()) {
      root_uri = params::document_url(*root);
    }
    return [server, root_uri] { return server->initialize(root_uri); };
  });
  connection.on_notification("initialized", Lock::none, [](const json &) { return [] {}; });
  connection.on_request("shutdown", Lock::none,
                        [server](const json &) { return [server] { return server->shutdown(); }; });

  // Document synchronisation: the update is queued on the reader thread, in arrival order, and
  // applied by the document's drain, started here when none runs.
  auto drain = [server](bool start, const std::string &uri) {
    if (!start) {
      return Connection::NotificationWork([] {});
    }
    return Connection::NotificationWork([server, uri] { server->apply_updates(uri); });
  };
  connection.on_notification("textDocument/didOpen", Lock::none, [server, drain](const json &p) {
    const auto &document =
        params::object(params::member(params::object(p, "params"), "textDocument"), "textDocument");
    auto uri = params::document_url(params::member(document, "uri"));
    auto language_id = params::string_member(document, "languageId");
    auto text = params::string_member(document, "text");
    return drain(server->did_open(uri, language_id, std::move(text)), uri);
  });
  connection.on_notification("textDocument/didChange", Lock::none, [server, drain](const json &p) {
    auto uri = params::text_document_url(p);
    const auto &changes = params::member(p, "contentChanges");
    if (!changes.is_array()) {
      throw InvalidParams("\"contentChanges\" must be an array");
    }
    for (const auto &change : changes) {
      params::string_member(params::object(change, "a content change"), "text");
    }
    if (changes.empty()) {
      // Nothing to apply: the document keeps its last analysed text.
      log::debug("tarvik::server", "didChange for {} without content changes", uri);
      return Connection::NotificationWork([] {});
    }
    auto text = changes.back()["text"].get<std::string>();
    return drain(server->did_change(uri, std::move(text)), uri);
  });
  connection.on_notification("textDocument/didClose", Lock::none, [server, drain](const json &p) {
    auto uri = params::text_document_url(p);
    return drain(server->did_close(uri), uri);
  });

  // Requests at a position.
  auto at_position = [&](const char *method, json (Server::*handler)(const Position &)) {
    connection.on_request(method, Lock::analysis, [server, handler](const json &p) {
      auto at = params::text_document_position(p);
      return [server, handler, at = std::move(at)] { return ((*server).*handler)(at); };
    });
  };
  at_position("textDocument/completion", &Server::completion);
  at_position("textDocument/hover", &Server::hover);
  at_position("textDocument/signatureHelp", &Server::signature_help);
  at_position("textDocument/definition", &Server::definition);
  at_position("textDocument/references", &Server::references);
  at_position("textDocument/documentHighlight", &Server::document_highlight);
  at_position("textDocument/prepareRename", &Server::prepare_rename);

  connection.on_request("completionItem/resolve", Lock::none, [server](const json &p) {
    params::string_member(params::object(p, "params"), "label");
    return [server, item = p] { return server->completion_resolve(item); };
  });
  connection.on_request("textDocument/rename", Lock::analysis, [server](const json &p) {
    auto at = params::text_document_position(p);
    auto new_name = params::string_member(p, "newName");
    return [server, at = std::move(at), new_name = std::move(new_name)] {
      return server->rename(at, new_name);
    };
  });

  // Whole-document requests.
  connection.on_request("textDocument/documentSymbol", Lock::analysis, [server](const json &p) {
    auto uri = params::text_document_url(p);
    return [server, uri = std::move(uri)] { return server->document_symbol(uri); };
  });
  connection.on_request(
      "textDocument/semanticTokens/full", Lock::analysis, [server](const json &p) {
        auto uri = params::text_document_url(p);
        return [server, uri = std::move(uri)] { return server->semantic_tokens_full(uri); };
      });
  connection.on_request("textDocument/formatting", Lock::analysis, [server](const json &p) {
    auto uri = params::text_document_url(p);
    const auto tab_size =
        params::u32_member(params::object(params::member(p, "options"), "options"), "tabSize");
    return [server, uri = std::move(uri), tab_size] { return server->formatting(uri, tab_size); };
  });
  connection.on_request("workspace/symbol", Lock::analysis, [server](const json &p) {
    auto query = params::string_member(params::object(p, "params"), "query");
    return [server, query = std::move(query)] { return server->workspace_symbol(query); };
  });
}

} // namespace tarvik::server
