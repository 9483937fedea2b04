#include "server/Server.h"

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "analyzer/CodeComplete.h"
#include "analyzer/Hover.h"
#include "analyzer/SemanticHighlighting.h"
#include "analyzer/SignatureHelp.h"
#include "analyzer/Symbols.h"
#include "analyzer/XRefs.h"
#include "formatter/FormatDocument.h"
#include "server/EditorRequests.h"
#include "support/Log.h"
#include "support/ProjectConfig.h"
#include "support/Url.h"

namespace tarvik::server {
namespace {

constexpr const char *target = "tarvik::server";

// Binds a method to a handler of `server`. The params are read on the reader thread, so a
// malformed message is refused before anything runs; the handler then runs on the worker pool.
class Bind {
public:
  using Turn = AnalysisLock::Turn;

  Bind(Connection &connection, std::shared_ptr<Server> server)
      : connection_(connection), server_(std::move(server)) {}

  // A request that uses the Analyzer. Its turn is reserved once its params have been read, still
  // on the reader thread, so turns follow the order of arrival. It starts when its turn comes,
  // unless it was cancelled by then.
  template <typename Params>
  void query(const char *method, Params (*read)(const json &),
             json (Server::*handler)(const Params &, Turn, const CancellationToken &)) {
    bind_query(method, read,
               [handler](Server &server, const Params &params, Turn turn,
                         const CancellationToken &cancel) {
                 return (server.*handler)(params, std::move(turn), cancel);
               });
  }
  // The same for a handler too short to look at the token.
  template <typename Params>
  void query(const char *method, Params (*read)(const json &),
             json (Server::*handler)(const Params &, Turn)) {
    bind_query(
        method, read,
        [handler](Server &server, const Params &params, Turn turn, const CancellationToken &) {
          return (server.*handler)(params, std::move(turn));
        });
  }

  // The same for a handler of another object. `also`, when given, is handed the params on the
  // reader thread once they have been read.
  template <typename Object, typename Params>
  void query(const char *method, Params (*read)(const json &), std::shared_ptr<Object> object,
             json (Object::*handler)(const Params &, Turn),
             std::function<void(const json &)> also = {}) {
    connection_.on_request(method, [server = server_, object = std::move(object), read, handler,
                                    also = std::move(also)](const json &message) {
      auto params = read(message);
      if (also) {
        also(message);
      }
      auto turn = server->analyzer->reserve();
      Connection::RequestWork work;
      work.ready = [turn]() mutable { turn.wait(); };
      work.run = [object, handler, params = std::move(params),
                  turn = std::move(turn)](const CancellationToken &) mutable {
        return ((*object).*handler)(params, std::move(turn));
      };
      return work;
    });
  }

  // A request that does not use the Analyzer.
  void request(const char *method, json (Server::*handler)()) {
    connection_.on_request(method, [server = server_, handler](const json &) {
      return Connection::RequestWork{
          [server, handler](const CancellationToken &) { return ((*server).*handler)(); }, {}};
    });
  }
  template <typename Params>
  void request(const char *method, Params (*read)(const json &),
               json (Server::*handler)(const Params &)) {
    connection_.on_request(method, [server = server_, read, handler](const json &message) {
      return Connection::RequestWork{
          [server, handler, params = read(message)](const CancellationToken &) {
            return ((*server).*handler)(params);
          },
          {}};
    });
  }

  // A document update: queued by the handler on the reader thread, in arrival order, and
  // applied by the document's drain, started on the pool when none runs.
  template <typename Params>
  void update(const char *method, Params (*read)(const json &), bool (Server::*handler)(Params)) {
    connection_.on_notification(method, [server = server_, read, handler](const json &message) {
      auto params = read(message);
      auto uri = params.uri;
      if (!((*server).*handler)(std::move(params))) {
        return Connection::NotificationWork([] {});
      }
      return Connection::NotificationWork(
          [server, uri = std::move(uri)] { server->apply_updates(uri); });
    });
  }

  // A notification accepted without anything to do.
  void ignore(const char *method) {
    connection_.on_notification(method,
                                [](const json &) { return Connection::NotificationWork([] {}); });
  }

private:
  template <typename Params, typename Call>
  void bind_query(const char *method, Params (*read)(const json &), Call call) {
    connection_.on_request(method, [server = server_, read, call](const json &message) {
      auto params = read(message);
      auto turn = server->analyzer->reserve();
      Connection::RequestWork work;
      work.ready = [turn]() mutable { turn.wait(); };
      work.run = [server, call, params = std::move(params),
                  turn = std::move(turn)](const CancellationToken &cancel) mutable {
        return call(*server, params, std::move(turn), cancel);
      };
      return work;
    });
  }

  Connection &connection_;
  std::shared_ptr<Server> server_;
};

} // namespace

void register_handlers(Connection &connection, std::shared_ptr<Server> server) {
  Bind bind(connection, server);
  auto editor = std::make_shared<EditorRequests>();

  // Lifecycle. The editor features learn from initialize what the client can show.
  bind.query("initialize", params::initialize, std::move(server), &Server::initialize,
             [editor](const json &params) { editor->read_client_capabilities(params); });
  bind.ignore("initialized");
  bind.request("shutdown", &Server::shutdown);

  // Document synchronisation.
  bind.update("textDocument/didOpen", params::did_open, &Server::did_open);
  bind.update("textDocument/didChange", params::did_change, &Server::did_change);
  bind.update("textDocument/didClose", params::did_close, &Server::did_close);

  // Requests at a position.
  bind.query("textDocument/completion", params::text_document_position, &Server::completion);
  bind.request("completionItem/resolve", params::completion_item, &Server::completion_resolve);
  bind.query("textDocument/hover", params::text_document_position, &Server::hover);
  bind.query("textDocument/signatureHelp", params::text_document_position, &Server::signature_help);
  bind.query("textDocument/definition", params::text_document_position, &Server::definition);
  bind.query("textDocument/references", params::text_document_position, &Server::references);
  bind.query("textDocument/documentHighlight", params::text_document_position,
             &Server::document_highlight);
  bind.query("textDocument/prepareRename", params::text_document_position, &Server::prepare_rename);
  bind.query("textDocument/rename", params::rename, &Server::rename);

  // Whole-document and workspace requests.
  bind.query("textDocument/documentSymbol", params::text_document_url, &Server::document_symbol);
  bind.query("workspace/symbol", params::workspace_symbol_query, &Server::workspace_symbol);
  bind.query("textDocument/formatting", params::formatting, &Server::formatting);

  // Editor features (EditorRequests.cpp).
  bind.query("textDocument/foldingRange", params::text_document_url, editor,
             &EditorRequests::folding_range);
  bind.query("textDocument/selectionRange", params::selection_range, editor,
             &EditorRequests::selection_range);
  bind.query("textDocument/documentLink", params::text_document_url, editor,
             &EditorRequests::document_link);
  bind.query("textDocument/inlayHint", params::document_range, editor, &EditorRequests::inlay_hint);
  bind.query("textDocument/semanticTokens/full", params::text_document_url, editor,
             &EditorRequests::semantic_tokens_full);
  bind.query("textDocument/semanticTokens/full/delta", params::semantic_tokens_delta, editor,
             &EditorRequests::semantic_tokens_delta);
  bind.query("textDocument/semanticTokens/range", params::document_range, editor,
             &EditorRequests::semantic_tokens_range);
}

Server::Server(ClientHandle client_handle) : client(std::move(client_handle)) {
  log::info(target, "creating tarvik");
  analyzer = std::make_shared<AnalysisLock>(std::make_unique<Analyzer>());
}

// Lifecycle.

namespace {

// The settings of tarvik.toml at the workspace root, if there is one. A file that cannot be
// read or is malformed is reported once and ignored; the defaults apply.
std::optional<ProjectConfig> workspace_config(ClientHandle &client, const std::string &root_uri) {
  const auto root = file_url_to_path(root_uri);
  std::error_code ec;
  if (!root || !root->starts_with('/') ||
      !std::filesystem::exists(std::filesystem::path(*root) / kProjectConfigName, ec)) {
    return std::nullopt;
  }
  auto result = read_project_config(std::filesystem::path(*root) / kProjectConfigName);
  if (result.error) {
    const auto message =
        fmt::format("Failed to read {}: {}", kProjectConfigName, result.error->describe());
    log::warn(target, "{}", message);
    client.notify_log_message(MessageType::Warning, message);
    return std::nullopt;
  }
  for (const auto &warning : result.warnings) {
    const auto message = fmt::format("{}: {}", kProjectConfigName, warning.describe());
    log::warn(target, "{}", message);
    client.notify_log_message(MessageType::Warning, message);
  }
  return std::move(result.config);
}

} // namespace

json server_capabilities() {
  return {
      {"textDocumentSync", 1},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {"\""}}, {"resolveProvider", true}}},
      {"signatureHelpProvider", {{"triggerCharacters", {"[", ";"}}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"documentFormattingProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"semanticTokensProvider",
       {{"legend", {{"tokenTypes", semantic_token_types}, {"tokenModifiers", json::array()}}},
        {"full", {{"delta", true}}},
        {"range", true}}},
      {"foldingRangeProvider", true},
      {"selectionRangeProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"inlayHintProvider", {{"resolveProvider", false}}},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
  };
}

json Server::initialize(const params::Initialize &init, Turn turn) {
  // Sent while the request is still unanswered, so the editor sees it before the response.
  client.notify_log_message(MessageType::Info, "tarvik initialized!");
  insert_replace = init.insert_replace_support;
  if (init.root_uri) {
    auto config = workspace_config(client, *init.root_uri);
    auto analysis = turn.write();
    analysis->set_root_uri(*init.root_uri);
    if (config) {
      analysis->set_project_config(std::move(*config));
    }
    try {
      analysis->index_workspace();
    } catch (const std::exception &e) {
      // The editor still gets the capabilities; the workspace is just not indexed.
      log::error(target, "indexing the workspace at {} failed: {}", *init.root_uri, e.what());
    }
  }
  return {{"capabilities", server_capabilities()}};
}

json Server::shutdown() {
  log::info(target, "shutting down tarvik");
  return nullptr;
}

// Document synchronisation.

bool Server::did_open(params::DidOpen open) {
  return analyzer->post({DocumentUpdates::Kind::analyse, std::move(open.uri),
                         language_from_id(open.language_id), std::move(open.text)});
}

bool Server::did_change(params::DidChange change) {
  if (!change.text) {
    // Nothing to apply: the document keeps its last analysed text.
    log::debug(target, "didChange for {} without content changes", change.uri);
    return false;
  }
  // A change carries no language identifier: the URL's extension decides.
  const auto language = language_from_url(change.uri);
  return analyzer->post(
      {DocumentUpdates::Kind::analyse, std::move(change.uri), language, std::move(*change.text)});
}

bool Server::did_close(params::DidClose close) {
  // The document's entries stay: it remains known to definitions, references and symbols.
  return analyzer->post({DocumentUpdates::Kind::close, std::move(close.uri), {}, {}});
}

void Server::apply_updates(const std::string &uri) {
  for (;;) {
    std::vector<lsp::Diagnostic> diagnostics;
    {
      auto [analysis, update] = analyzer->apply_next(uri);
      if (!update) {
        return;
      }
      if (update->kind == DocumentUpdates::Kind::analyse) {
        diagnostics = analysis->analyze(uri, update->language, std::move(update->text));
      }
    }
    client.notify_diagnostics(uri, diagnostics, std::nullopt);
  }
}

// Requests.

namespace {

template <typename T> json list_or_null(const std::vector<T> &items) {
  return items.empty() ? json(nullptr) : json(items);
}

// The answer of `feature(workspace, document, position)` for the document at `at`, or `none`
// when the document is unknown.
template <typename Feature, typename Answer>
Answer at_document(const Analyzer &analyzer, const Server::Position &at, Feature &&feature,
                   Answer none) {
  const Document *document = analyzer.document(at.uri);
  if (document == nullptr) {
    return none;
  }
  return feature(analyzer.workspace(), *document, lsp::Position{at.line, at.character});
}

} // namespace

json Server::completion(const Position &at, Turn turn, const CancellationToken &cancel) {
  std::vector<lsp::CompletionItem> items;
  {
    auto analysis = turn.read();
    items = tarvik::completion(analysis->workspace(), analysis->document(at.uri),
                               {at.line, at.character}, cancel);
  }
  if (cancel.cancelled()) {
    return nullptr;
  }
  // Best first; a longer answer is cut and marked incomplete, so the editor asks again as the
  // name grows. Otherwise a plain array of items; nothing to offer is null.
  const bool incomplete = items.size() > completion_limit;
  if (incomplete) {
    items.resize(completion_limit);
  }
  json answer = list_or_null(items);
  if (!insert_replace) {
    for (auto &item : answer) {
      if (auto edit = item.find("textEdit"); edit != item.end()) {
        *edit = json{{"range", (*edit)["replace"]}, {"newText", (*edit)["newText"]}};
      }
    }
  }
  if (incomplete) {
    return {{"isIncomplete", true}, {"items", std::move(answer)}};
  }
  return answer;
}

json Server::completion_resolve(const json &item) {
  // Items carry everything already; the editor gets its own item back, members and all.
  return item;
}

json Server::hover(const Position &at, Turn turn) {
  std::optional<std::string> text;
  {
    auto analysis = turn.read();
    text = at_document(*analysis, at, tarvik::hover, text);
  }
  if (!text) {
    return nullptr;
  }
  // One marked string in the language-and-value form; "q" for k documents too.
  return {{"contents", {{"language", "q"}, {"value", *text}}}};
}

json Server::signature_help(const Position &at, Turn turn) {
  std::optional<lsp::SignatureHelp> help;
  {
    auto analysis = turn.read();
    help = at_document(*analysis, at, tarvik::signature_help, help);
  }
  return help ? json(*help) : json(nullptr);
}

json Server::definition(const Position &at, Turn turn) {
  std::vector<lsp::Location> locations;
  {
    auto analysis = turn.read();
    locations = at_document(*analysis, at, goto_definition, locations);
  }
  return list_or_null(locations);
}

json Server::references(const Position &at, Turn turn, const CancellationToken &cancel) {
  std::vector<lsp::Location> locations;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(at.uri)) {
      locations =
          find_references(analysis->workspace(), *document, {at.line, at.character}, cancel);
    }
  }
  if (cancel.cancelled()) {
    return nullptr;
  }
  return list_or_null(locations);
}

json Server::document_highlight(const Position &at, Turn turn) {
  std::vector<lsp::DocumentHighlight> highlights;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(at.uri)) {
      highlights = document_highlights(*document, {at.line, at.character});
    }
  }
  return list_or_null(highlights);
}

json Server::document_symbol(const std::string &uri, Turn turn) {
  std::vector<lsp::SymbolInformation> symbols;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(uri)) {
      symbols = document_symbols(*document);
    }
  }
  // Always the flat list, also when empty.
  return json(symbols);
}

json Server::workspace_symbol(const std::string &query, Turn turn,
                              const CancellationToken &cancel) {
  std::vector<lsp::SymbolInformation> symbols;
  {
    auto analysis = turn.read();
    symbols = workspace_symbols(analysis->workspace(), query, cancel);
  }
  if (cancel.cancelled()) {
    log::debug(target, "workspace/symbol cancelled with {} symbols found", symbols.size());
    return nullptr;
  }
  return list_or_null(symbols);
}

json Server::prepare_rename(const Position &at, Turn turn) {
  std::optional<lsp::Range> range;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(at.uri)) {
      range = tarvik::prepare_rename(*document, {at.line, at.character});
    }
  }
  return range ? json(*range) : json(nullptr);
}

json Server::rename(const params::Rename &rename, Turn turn, const CancellationToken &cancel) {
  RenameAnswer answer;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(rename.at.uri)) {
      answer = tarvik::rename(analysis->workspace(), *document,
                              {rename.at.line, rename.at.character}, rename.new_name, cancel);
    }
  }
  if (cancel.cancelled()) {
    return nullptr;
  }
  if (!answer.refusal.empty()) {
    throw RequestFailed(error_code::request_failed, answer.refusal);
  }
  std::vector<RenameEdit> &edits = answer.edits;
  if (edits.empty()) {
    return nullptr;
  }
  // One member per document; the edits of a document keep the order of the references.
  std::map<std::string, std::vector<lsp::TextEdit>> changes;
  for (auto &edit : edits) {
    changes[edit.uri].push_back(std::move(edit.edit));
  }
  return {{"changes", changes}};
}

json Server::formatting(const params::Formatting &format, Turn turn,
                        const CancellationToken &cancel) {
  std::vector<lsp::TextEdit> edits;
  {
    // Exclusive although formatting only reads: no update or query runs meanwhile.
    auto analysis = turn.write();
    if (const Document *document = analysis->document(format.uri)) {
      edits = format_text(document->text, document->tree.get(),
                          format_settings(analysis->project_config(), format.tab_size), nullptr,
                          cancel);
    }
  }
  return list_or_null(edits);
}

} // namespace tarvik::server
