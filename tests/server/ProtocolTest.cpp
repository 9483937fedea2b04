// The connection as an editor sees it: lifecycle, refusals, cancellation and bad input, all
// against the real executable.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LspProcess.h"

namespace tarvik::testing {
namespace {

// Yields the "error" member of a response, or a null json when the response is missing or is a
// success. A missing response also records a non-fatal failure, so the caller's own checks still
// run and report what they got.
json error_of(const std::optional<json> &response) {
  EXPECT_TRUE(response) << "no response";
  return response && response->contains("error") ? (*response)["error"] : json();
}

void expect_error(const std::optional<json> &response, int code, const std::string &message) {
  const auto error = error_of(response);
  // On a wrong code the whole response is dumped, showing what came back instead of the expected
  // error.
  EXPECT_EQ(error.value("code", 0), code) << (response ? response->dump() : "");
  EXPECT_EQ(error.value("message", ""), message);
}

// "YYYY-MM-DDTHH:MM:SSZ " followed by `rest`.
bool is_record(const std::string &line, const std::string &rest) {
  // Each 'd' in shape must be one decimal digit and every other character must match exactly. The
  // shape is 21 characters long, so for rest "INFO  tarvik: starting tarvik" the line must be
  // exactly 21 + rest.size() characters.
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ ";
  // Length and suffix are checked first, so the loop below only indexes characters that exist in
  // the line.
  if (line.size() != shape.size() + rest.size() || line.substr(shape.size()) != rest) {
    return false;
  }
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast to unsigned char keeps std::isdigit defined for bytes above 0x7F where char is
    // signed.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                        : line[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// The capabilities the server must announce. Both tests compare them with ==, so any added,
// missing or changed field fails.
const json expected_capabilities = json::parse(R"({
  "textDocumentSync": 1,
  "hoverProvider": true,
  "completionProvider": {"triggerCharacters": ["\""], "resolveProvider": true},
  "signatureHelpProvider": {"triggerCharacters": ["[", ";"]},
  "definitionProvider": true,
  "referencesProvider": true,
  "documentHighlightProvider": true,
  "documentSymbolProvider": true,
  "workspaceSymbolProvider": true,
  "documentFormattingProvider": true,
  "renameProvider": {"prepareProvider": true},
  "semanticTokensProvider": {
    "legend": {"tokenTypes": ["variable", "parameter", "type", "class"], "tokenModifiers": []},
    "full": {"delta": true},
    "range": true
  },
  "foldingRangeProvider": true,
  "selectionRangeProvider": true,
  "documentLinkProvider": {"resolveProvider": false},
  "inlayHintProvider": {"resolveProvider": false},
  "workspace": {"workspaceFolders": {"supported": true, "changeNotifications": true}}
})");

// read() is used rather than response(), so the order is pinned: the log notification must come
// before the initialize answer.
TEST(Protocol, InitializeLogsFirstThenAnswersExactCapabilities) {
  LspProcess server;
  server.request(1, "initialize",
                 {{"processId", 1},
                  {"rootUri", nullptr},
                  {"workspaceFolders", {{{"uri", "file:///nonexistent"}, {"name", "x"}}}},
                  {"capabilities", json::object()}});
  const auto first = server.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, json::parse(R"({"jsonrpc": "2.0", "method": "window/logMessage",
                                    "params": {"type": 3, "message": "tarvik initialized!"}})"));
  const auto second = server.read();
  ASSERT_TRUE(second);
  EXPECT_EQ(
      *second,
      (json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"capabilities", expected_capabilities}}}}));
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
}

TEST(Protocol, RefusalsFollowTheConnectionState) {
  // At the warn level the refusals' log records get through but info records do not; both are
  // checked at the end.
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "warn"}});
  // Before initialize: requests are refused, notifications dropped.
  server.request(1, "textDocument/hover", position_params("file:///a.q", 0, 0));
  // Before initialize, every request is refused with -32002, shutdown included.
  expect_error(server.response(1), -32002, "Server not initialized");
  server.request(2, "shutdown");
  expect_error(server.response(2), -32002, "Server not initialized");
  server.notify("textDocument/didClose", {{"textDocument", text_document("file:///a.q")}});

  const auto init = server.initialize();
  EXPECT_EQ(init["result"]["capabilities"], expected_capabilities);
  // The didClose before initialize published nothing: the first message now is the answer.
  server.request(3, "initialize", {{"capabilities", json::object()}});
  const auto second = server.read();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value("id", json()), 3);
  expect_error(second, -32600, "Invalid request");

  // An unhandled request gets -32601. Unhandled notifications get no answer but leave log records,
  // checked below.
  server.request(4, "textDocument/codeLens", {{"textDocument", text_document("file:///a.q")}});
  expect_error(server.response(4), -32601, "Method not found");
  server.notify("textDocument/didSave", {{"textDocument", text_document("file:///a.q")}});
  server.notify("workspace/didChangeConfiguration", {{"settings", json::object()}});

  server.request(5, "shutdown");
  const auto shutdown = server.response(5);
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(*shutdown, (json{{"jsonrpc", "2.0"}, {"id", 5}, {"result", nullptr}}));
  // After shutdown, every request is -32600, a second shutdown included.
  server.request(6, "textDocument/hover", position_params("file:///a.q", 0, 0));
  expect_error(server.response(6), -32600, "Invalid request");
  server.request(7, "shutdown");
  expect_error(server.response(7), -32600, "Invalid request");
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);

  // The log is read only after wait(), because stderr_text is complete only once the process has
  // ended.
  const auto log = server.stderr_text();
  EXPECT_NE(log.find("second initialize"), std::string::npos) << log;
  EXPECT_NE(log.find("textDocument/codeLens"), std::string::npos) << log;
  EXPECT_NE(log.find("textDocument/didSave"), std::string::npos) << log;
  EXPECT_NE(log.find("workspace/didChangeConfiguration"), std::string::npos) << log;
  // Info records stay out at the warn level.
  EXPECT_EQ(log.find("starting tarvik"), std::string::npos) << log;
}

TEST(Protocol, LogRecordsFollowTheFilter) {
  {
    // With no TARVIK_LOG set, a normal session writes nothing at all to standard error.
    LspProcess server; // no TARVIK_LOG: errors only
    server.initialize();
    server.request(1, "shutdown");
    server.response(1);
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.stderr_text(), "");
  }
  {
    LspProcess server(
        LspProcess::Env{{"TARVIK_LOG", "tarvik=info"}, {"TARVIK_LOG_STYLE", "never"}});
    server.initialize();
    server.request(1, "shutdown");
    server.response(1);
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
    const auto log = server.stderr_text();
    // One line per record: UTC timestamp to the second, level, target, message.
    EXPECT_TRUE(is_record(log.substr(0, log.find('\n')), "INFO  tarvik: starting tarvik")) << log;
    EXPECT_NE(log.find(" INFO  tarvik::server: creating tarvik\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" INFO  tarvik::server: shutting down tarvik\n"), std::string::npos) << log;
    // "\x1b[" begins an ANSI escape sequence, which is how colour would appear.
    EXPECT_EQ(log.find("\x1b["), std::string::npos) << "coloured although style is never";
  }
  {
    // The filter names only the tarvik::server target, so "starting tarvik" (target tarvik) is
    // dropped while "creating tarvik" passes. Closing input without initialize still produces that
    // record.
    LspProcess server(
        LspProcess::Env{{"TARVIK_LOG", "tarvik::server=info"}, {"TARVIK_LOG_STYLE", "always"}});
    server.close_stdin();
    EXPECT_EQ(server.wait(), 0);
    const auto log = server.stderr_text();
    EXPECT_EQ(log.find("starting tarvik"), std::string::npos) << log;
    EXPECT_NE(log.find("creating tarvik"), std::string::npos) << log;
    EXPECT_NE(log.find("\x1b["), std::string::npos) << "not coloured although style is always";
  }
}

TEST(Protocol, ConnectionEndsWithStatusZero) {
  {
    LspProcess server; // exit without shutdown
    server.initialize();
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }
  {
    LspProcess server; // exit before initialize
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }
  {
    LspProcess server; // end of input after initialize
    server.initialize();
    server.close_stdin();
    EXPECT_EQ(server.wait(), 0);
  }
  {
    LspProcess server; // end of input inside a message body
    // Declares 100 bytes but sends only 11 before input ends.
    server.send_raw("Content-Length: 100\r\n\r\n{\"jsonrpc\":");
    server.close_stdin();
    EXPECT_EQ(server.wait(), 0);
  }
  {
    LspProcess server; // end of input inside a header block
    // Input ends partway through a header name, before the blank line that ends the header block.
    server.send_raw("Content-Length: 10\r\nContent-Ty");
    server.close_stdin();
    EXPECT_EQ(server.wait(), 0);
  }
}

TEST(Protocol, BadInputIsAnsweredAndTheServerGoesOn) {
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "error"}});
  server.initialize();
  // Frames each body with its true length, so each error comes from the body alone and not from
  // the framing.
  auto send_body = [&](const std::string &body) {
    server.send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // Errors for bodies with no usable id must carry "id": null. The message is returned for
  // expect_error to check its code.
  auto next_error = [&] {
    const auto message = server.read();
    EXPECT_TRUE(message);
    EXPECT_TRUE(message && message->contains("id") && (*message)["id"].is_null())
        << (message ? message->dump() : "");
    return message;
  };

  send_body("{not json");
  expect_error(next_error(), -32700, "Parse error");
  // 100000 nested arrays that are balanced, yet the test requires -32700. The server must also
  // keep serving afterwards.
  send_body(std::string(100000, '[') + std::string(100000, ']'));
  expect_error(next_error(), -32700, "Parse error");
  // Each body is valid JSON but not a valid request: a non-object, a missing or non-string method,
  // an object id, the wrong jsonrpc version, or a batch array. Each one gets -32600.
  for (const char *body :
       {"[]", "42", "\"x\"", "{}", R"({"jsonrpc":"2.0"})", R"({"jsonrpc":"2.0","method":7})",
        R"({"jsonrpc":"2.0","id":{},"method":"x"})", R"({"jsonrpc":"1.0","method":"initialized"})",
        R"([{"jsonrpc":"2.0","id":1,"method":"shutdown"}])"}) {
    send_body(body);
    expect_error(next_error(), -32600, "Invalid request");
  }

  // Framing faults are logged and skipped; the next good message is answered.
  server.send_raw("Content-Type: application/json\r\n\r\n");
  server.send_raw("Content-Length: -4\r\n\r\n");
  server.send_raw("Content-Length: twelve\r\n\r\n");
  server.send_raw(
      "content-length: 2\r\ncontent-type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}");
  expect_error(next_error(), -32600, "Invalid request");

  // Params of the wrong shape: -32602 for requests, a log record for notifications.
  const json bad_params[] = {
      json::array(),
      {{"textDocument", text_document("file:///a.q")}},
      {{"textDocument", text_document("file:///a.q")},
       {"position", {{"line", -1}, {"character", 0}}}},
      {{"textDocument", text_document("file:///a.q")},
       {"position", {{"line", 0.5}, {"character", 0}}}},
      {{"textDocument", text_document("file:///a.q")},
       {"position", {{"line", 4294967296}, {"character", 0}}}},
      {{"textDocument", {{"uri", 5}}}, {"position", {{"line", 0}, {"character", 0}}}},
      position_params("not a uri", 0, 0),
      position_params("http://exa mple.com/a.q", 0, 0),
  };
  // Ids run from 10 upward, one per case. The cases are array params, a missing position, a
  // negative, a fractional and a too-large line (4294967296 is one past the uint32 maximum), a
  // non-string uri, and two unparsable uris.
  int id = 10;
  for (const auto &params : bad_params) {
    server.request(id, "textDocument/hover", params);
    expect_error(server.response(id), -32602, "Invalid params");
    ++id;
  }
  // String params for a second initialize: the test expects the connection-state check to win over
  // the params check.
  server.request(id, "initialize", "x");
  expect_error(server.response(id), -32600, "Invalid request"); // state first: second initialize
  server.request(++id, "workspace/symbol", {{"query", 3}});
  expect_error(server.response(id), -32602, "Invalid params");
  server.request(++id, "textDocument/formatting",
                 {{"textDocument", text_document("file:///a.q")}, {"options", {{"tabSize", "4"}}}});
  expect_error(server.response(id), -32602, "Invalid params");
  // Malformed didOpen notifications draw no answer. They leave a log record and publish nothing,
  // both checked below.
  server.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", "::bad::"}, {"languageId", "q"}, {"version", 1}, {"text", ""}}}});
  server.notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///a.q"}}}});
  server.notify("$/cancelRequest", {{"id", json::object()}});

  // A response to a request the server never sent is ignored.
  server.send({{"jsonrpc", "2.0"}, {"id", 99}, {"result", nullptr}});

  // Still serving.
  server.request(++id, "shutdown");
  const auto shutdown = server.response(id);
  ASSERT_TRUE(shutdown);
  EXPECT_TRUE((*shutdown)["result"].is_null()) << shutdown->dump();
  // The bad didOpens published no diagnostics.
  EXPECT_FALSE(server.notification("textDocument/publishDiagnostics", 100ms));
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
  const auto log = server.stderr_text();
  EXPECT_NE(log.find("invalid params for textDocument/didOpen"), std::string::npos) << log;
  // The framing faults above must each have left a record naming the header.
  EXPECT_NE(log.find("Content-Length"), std::string::npos) << log;
}

TEST(Protocol, HugeDeclaredLengthDoesNotAllocateIt) {
  LspProcess server;
  // A length of 10^12 with a short body. The server must reach end of input and exit 0 without
  // reserving the declared size.
  server.send_raw("Content-Length: 1000000000000\r\n\r\n{\"jsonrpc\":\"2.0\"}");
  server.close_stdin();
  EXPECT_EQ(server.wait(), 0);
}

TEST(Protocol, EveryRequestGetsExactlyOneResponse) {
  LspProcess server;
  server.initialize();
  // Cancelling a request that was already answered (or never existed) changes nothing.
  const json item = {{"label", "x"}};
  // The item is expected back unchanged as the result, as checked below.
  server.request(1, "completionItem/resolve", item);
  const auto resolved = server.response(1);
  ASSERT_TRUE(resolved);
  // One cancel names an id already answered, the other an id never used; neither may produce a
  // message.
  server.notify("$/cancelRequest", {{"id", 1}});
  server.notify("$/cancelRequest", {{"id", "nope"}});
  // String and integer ids are kept apart.
  server.request(2, "completionItem/resolve", item);
  // Sent by hand because request() takes only integer ids.
  server.send(
      {{"jsonrpc", "2.0"}, {"id", "2"}, {"method", "completionItem/resolve"}, {"params", item}});
  std::vector<json> responses;
  // Collects messages until 300ms pass with nothing arriving. Exactly two are expected: the
  // cancels added none, and the two id-2 requests were not merged.
  while (auto message = server.read(300ms)) {
    responses.push_back(*message);
  }
  ASSERT_EQ(responses.size(), 2u);
  std::set<json> ids;
  for (const auto &r : responses) {
    ids.insert(r["id"]);
    EXPECT_EQ(r["result"], item);
  }
  // nlohmann's ordering sets number and string types apart, so 2 and "2" are two distinct
  // elements.
  EXPECT_EQ(ids, (std::set<json>{2, "2"}));
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
}

// The base protocol's frames of `messages`, for sending several in one write.
std::string frames(const std::vector<json> &messages) {
  // Concatenated frames go out in one write, so the server receives them back to back. This lets a
  // cancel arrive before the request it names has begun.
  std::string bytes;
  for (const auto &message : messages) {
    const auto body = message.dump();
    // Content-Length counts the dumped body's bytes, not its characters.
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  return bytes;
}

json request_message(int id, const std::string &method, const json &params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

json cancel_message(int id) {
  return {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}};
}

json did_open_message(const std::string &uri, const std::string &text) {
  return {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params",
       {{"textDocument", {{"uri", uri}, {"languageId", "q"}, {"version", 1}, {"text", text}}}}}};
}

// `count` top-level definitions named prefix0, prefix1, ..., with nothing to report.
std::string definitions(const std::string &prefix, int count) {
  // Each line is "<prefix><i>:<i>;". For example, prefix "f" with count 2 gives "f0:0;\nf1:1;\n".
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += prefix + std::to_string(i) + ":" + std::to_string(i) + ";\n";
  }
  return text;
}

// A request cancelled while it waits for its turn (behind the analysis of a large document
// opened just before it) is answered -32800 and its handler never runs; the request after it
// is not held up by the turn it gave up.
TEST(Protocol, RequestCancelledBeforeItStartsDoesNotRun) {
  // Trace level on tarvik::server is what writes the "started" and "cancelled before it started"
  // records checked at the end.
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "tarvik::server=trace"}});
  server.initialize();
  // The 20000 definitions f0 to f19999 keep the server analysing big.q while request 2, its cancel
  // and request 3 queue behind it.
  server.send_raw(
      frames({did_open_message("file:///w/big.q", definitions("f", 20000)),
              request_message(2, "workspace/symbol", {{"query", "f19999"}}), cancel_message(2),
              request_message(3, "workspace/symbol", {{"query", "f19999"}})}));
  // The long deadlines allow for the analysis of the large document.
  expect_error(server.response(2, 120s), -32800, "Request cancelled");
  const auto after = server.response(3, 120s);
  ASSERT_TRUE(after);
  ASSERT_TRUE((*after)["result"].is_array()) << after->dump();
  // The test expects exactly one symbol for the query f19999.
  EXPECT_EQ((*after)["result"].size(), 1u);
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
  const auto log = server.stderr_text();
  EXPECT_NE(log.find("workspace/symbol 2 cancelled before it started"), std::string::npos) << log;
  EXPECT_EQ(log.find("workspace/symbol 2 started"), std::string::npos) << log;
  EXPECT_NE(log.find("workspace/symbol 3 started"), std::string::npos) << log;
}

// A request cancelled after it started stops going through the documents: what it had found
// (logged) is less than the workspace holds, and the answer is -32800. The cancel, sent once the
// start is logged, meets the handler before its first document or a few documents in; going
// through all of them takes far longer than that.
TEST(Protocol, RequestCancelledWhileRunningStopsEarly) {
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "tarvik::server=trace"}});
  server.initialize();
  // 20 documents of 2500 definitions each give 50000 definitions in the workspace.
  constexpr int documents = 20;
  constexpr int per_document = 2500;
  for (int d = 0; d < documents; ++d) {
    const auto name = "d" + std::to_string(d);
    server.notify("textDocument/didOpen", did_open_message("file:///w/" + name + ".q",
                                                           definitions(name + "_", per_document))
                                              .at("params"));
    // Waiting for each document's empty diagnostics means analysis is done before the query, so
    // the query's time goes into walking the documents.
    const auto published = server.notification("textDocument/publishDiagnostics", 120s);
    ASSERT_TRUE(published) << name;
    ASSERT_TRUE((*published)["params"]["diagnostics"].empty()) << name;
  }
  // An empty query; the count found is later required to stay below documents * per_document =
  // 50000.
  server.request(2, "workspace/symbol", {{"query", ""}});
  // The cancel goes out only once the handler is logged as started, so it meets a running handler
  // rather than a queued one.
  ASSERT_TRUE(server.wait_for_stderr("workspace/symbol 2 started", 60s));
  server.notify("$/cancelRequest", {{"id", 2}});
  expect_error(server.response(2, 120s), -32800, "Request cancelled");
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
  const auto log = server.stderr_text();
  const std::string record = "workspace/symbol cancelled with ";
  const auto at = log.find(record);
  // On failure only the last 2000 characters of the log are printed, which keeps the trace output
  // short.
  ASSERT_NE(at, std::string::npos) << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
  // std::stol reads the digits right after the record text and stops at the first non-digit.
  const long found = std::stol(log.substr(at + record.size()));
  // The count is recorded as a property in gtest's XML output.
  RecordProperty("symbols_found_before_the_stop", static_cast<int>(found));
  EXPECT_LT(found, documents * per_document);
}

} // namespace
} // namespace tarvik::testing
