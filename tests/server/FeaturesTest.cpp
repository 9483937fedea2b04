// Document synchronisation and the request handlers, end to end against the real executable:
// which answers are null and which are lists, and how each result is shaped.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LspProcess.h"
#include "support/Url.h"

namespace tarvik::testing {
namespace {

// Builds didOpen parameters for a document that always starts at version 1. The language id
// defaults to "q", and only the k hover test passes another one.
json open_params(const std::string &uri, const std::string &text,
                 const std::string &language = "q") {
  return {
      {"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}};
}

// Collects the "name" member of each symbol into a set, so the tests compare names without regard
// to order or repeats. get<std::string> throws on a symbol whose name is not a string.
std::set<std::string> symbol_names(const json &symbols) {
  std::set<std::string> names;
  for (const auto &symbol : symbols) {
    names.insert(symbol["name"].get<std::string>());
  }
  return names;
}

// Each test gets its own server process. It is initialized in SetUp before the test body runs and
// told to exit in TearDown.
class Features : public ::testing::Test {
protected:
  void SetUp() override { server.initialize(); }
  // Sends "exit" after whatever the test left open and expects the process to end with status 0,
  // so a crash or hang during a test also shows up here.
  void TearDown() override {
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }

  // Sends a request under the next id and waits up to 60 seconds for the answer with that id. An
  // error response fails the expectation instead of passing quietly as a null result. When the
  // response is missing, or has no "result", the returned value is null.
  json ask(const std::string &method, const json &params) {
    // Pre-incrementing means the first request of a test uses id 101, so ids from ask never meet
    // the fixed id 7 that the cancel test sends raw.
    server.request(++id, method, params);
    const auto response = server.response(id, 60s);
    EXPECT_TRUE(response && response->contains("result"))
        << method << ": " << (response ? response->dump() : "no response");
    return response ? response->value("result", json()) : json();
  }

  // Takes the next publishDiagnostics notification in arrival order and returns its params, or
  // null when none arrives within 60 seconds. Tests must consume the publication for each open or
  // change before waiting for the next document's publication.
  json published(const std::string &uri) {
    const auto message = server.notification("textDocument/publishDiagnostics", 60s);
    EXPECT_TRUE(message) << "no diagnostics for " << uri;
    if (!message) {
      return json();
    }
    EXPECT_EQ((*message)["params"]["uri"], uri);
    // Publications carry no document version, so they are matched by URI alone.
    EXPECT_FALSE((*message)["params"].contains("version"));
    return (*message)["params"];
  }

  LspProcess server;
  // The counter is shared by ask and by tests that frame raw requests, so every request in one
  // server gets a distinct id.
  int id = 100;
};

TEST_F(Features, OpenChangeAndClosePublishCompleteLists) {
  // The published URI is the parsed and re-serialized one.
  server.notify("textDocument/didOpen", open_params("FILE:///w/sub/../a.q", ""));
  const auto empty = published("file:///w/a.q");
  EXPECT_TRUE(empty["diagnostics"].is_array());

  // Only the last content change counts, and a range on it is ignored.
  const std::string uri = "file:///w/a.q";
  // Two full-text changes arrive in one notification. "first:1" is discarded, so only "second" is
  // defined afterwards.
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", {{{"text", "first:1\n"}}, {{"text", "second:2\n"}}}}});
  // Each change produces one publication. Consuming it here keeps the notification queue in step
  // with the next published call.
  published(uri);
  EXPECT_EQ(
      symbol_names(ask("textDocument/documentSymbol", {{"textDocument", text_document(uri)}})),
      (std::set<std::string>{"second"}));
  const json range = {{"start", {{"line", 0}, {"character", 0}}},
                      {"end", {{"line", 0}, {"character", 1}}}};
  server.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 3}}},
                 {"contentChanges", {{{"range", range}, {"text", "third:{[x] count x}\n"}}}}});
  published(uri);
  EXPECT_EQ(
      symbol_names(ask("textDocument/documentSymbol", {{"textDocument", text_document(uri)}})),
      (std::set<std::string>{"third"}));
  // No content changes: nothing happens, the last text stays.
  server.notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 4}}},
                                           {"contentChanges", json::array()}});

  // Closing clears the editor's diagnostics but keeps the document's entries.
  server.notify("textDocument/didClose", {{"textDocument", text_document(uri)}});
  // The publication after close is the empty list, which clears the file's markers in the editor.
  const auto closed = published(uri);
  EXPECT_EQ(closed["diagnostics"], json::array());
  // The closed document's definitions still answer workspace symbol queries.
  EXPECT_EQ(symbol_names(ask("workspace/symbol", {{"query", "third"}})),
            (std::set<std::string>{"third"}));
  // Character 12 of "third:{[x] count x}" falls inside "count", and hover still answers for the
  // closed document.
  EXPECT_FALSE(ask("textDocument/hover", position_params(uri, 0, 12)).is_null());
}

TEST_F(Features, UpdatesApplyInArrivalOrder) {
  // Each round sends an open, a change and a query in one write; the query must see the change.
  std::string big;
  // A thousand one-line functions make the open costly to analyse. A server that applied the
  // change before the open, or answered before both, would be caught.
  for (int i = 0; i < 1000; ++i) {
    big += "v" + std::to_string(i) + ":{[a] b:a*2; b+1}\n";
  }
  // Three rounds on fresh URIs repeat the race, so one lucky ordering cannot pass the test.
  for (int round = 0; round < 3; ++round) {
    const std::string uri = "file:///w/order" + std::to_string(round) + ".q";
    const json open = {
        {"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}, {"params", open_params(uri, big)}};
    const json change = {{"jsonrpc", "2.0"},
                         {"method", "textDocument/didChange"},
                         {"params",
                          {{"textDocument", {{"uri", uri}, {"version", 2}}},
                           {"contentChanges", {{{"text", "last:1\n"}}}}}}};
    // The query id comes from the shared counter, so response(id) picks out this answer and no
    // other.
    const json query = {{"jsonrpc", "2.0"},
                        {"id", ++id},
                        {"method", "textDocument/documentSymbol"},
                        {"params", {{"textDocument", text_document(uri)}}}};
    // Each body is framed with a Content-Length header, counted in bytes of the dumped JSON,
    // followed by a blank line. All three messages are concatenated so they reach the server in
    // one write.
    std::string bytes;
    for (const auto &message : {open, change, query}) {
      const auto body = message.dump();
      bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    server.send_raw(bytes);
    const auto response = server.response(id, 60s);
    ASSERT_TRUE(response);
    // Only "last" remaining shows the change replaced all thousand definitions from the open
    // before the query ran.
    EXPECT_EQ(symbol_names((*response)["result"]), (std::set<std::string>{"last"}));
  }
}

TEST_F(Features, QueuedChangesPublishOnlyInOrderAndEndWithTheNewestText) {
  // A large open keeps the first analysis busy while the changes queue up behind it. Change i
  // has its first syntax error ending on row i, so each publication tells its text.
  std::string big;
  // Three thousand functions keep the first analysis busy long enough for all ten changes to queue
  // up behind it.
  for (int i = 0; i < 3000; ++i) {
    big += "v" + std::to_string(i) + ":{[a] b:a*2; b+1}\n";
  }
  const std::string uri = "file:///w/burst.q";
  // Changes are numbered 1 to 10 and sent as versions 2 to 11, after the open's version 1.
  const int changes = 10;
  std::string bytes;
  // Appends one framed message to bytes. Everything is written at once further down.
  auto frame = [&bytes](const json &message) {
    const auto body = message.dump();
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  frame(
      {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}, {"params", open_params(uri, big)}});
  for (int i = 1; i <= changes; ++i) {
    // Change i puts i empty lines before a lone ")", so its error sits on row i. For example,
    // change 3 is "\n\n\n)\nlast:3\n" with ")" on row 3, and every text also defines "last".
    const std::string text =
        std::string(static_cast<size_t>(i), '\n') + ")\nlast:" + std::to_string(i) + "\n";
    frame({{"jsonrpc", "2.0"},
           {"method", "textDocument/didChange"},
           {"params",
            {{"textDocument", {{"uri", uri}, {"version", i + 1}}},
             {"contentChanges", {{{"text", text}}}}}}});
  }
  // The symbol query is queued after every change, so its answer must reflect change 10.
  frame({{"jsonrpc", "2.0"},
         {"id", ++id},
         {"method", "textDocument/documentSymbol"},
         {"params", {{"textDocument", text_document(uri)}}}});
  server.send_raw(bytes);

  const auto response = server.response(id, 60s);
  ASSERT_TRUE(response);
  EXPECT_EQ(symbol_names((*response)["result"]), (std::set<std::string>{"last"}));

  // The query waited for the drain to end, so every publication came before its answer.
  std::vector<int> rows; // the error row of each publication; -1 for the open's text
  // Reads publications until the one for change 10, whose error row is 10. The open's text has no
  // errors and is recorded as -1.
  while (rows.empty() || rows.back() != changes) {
    const auto params = published(uri);
    ASSERT_TRUE(params.is_object());
    const auto &diagnostics = params["diagnostics"];
    // The end line of the first diagnostic tells which text was analysed for this publication.
    rows.push_back(diagnostics.empty() ? -1 : diagnostics[0]["range"]["end"]["line"].get<int>());
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    // Strictly increasing rows show that no older text was published after a newer one and that
    // none was published twice.
    EXPECT_LT(rows[i - 1], rows[i]) << "publications out of order";
  }
  // The changes were queued while the open was analysed: stale texts were skipped.
  EXPECT_LT(rows.size(), static_cast<size_t>(changes + 1));
}

TEST_F(Features, EmptyResultsAreNullOrEmptyLists) {
  // Every request below names a document that was never opened.
  const std::string unknown = "file:///w/never-opened.q";
  // Position-based requests on an unknown document answer null, not an empty list or an error.
  for (const char *method : {"textDocument/hover", "textDocument/signatureHelp",
                             "textDocument/definition", "textDocument/references",
                             "textDocument/documentHighlight", "textDocument/prepareRename"}) {
    EXPECT_TRUE(ask(method, position_params(unknown, 0, 0)).is_null()) << method;
  }
  EXPECT_TRUE(ask("textDocument/rename", {{"textDocument", text_document(unknown)},
                                          {"position", {{"line", 0}, {"character", 0}}},
                                          {"newName", "x"}})
                  .is_null());
  // Document symbols come back as an empty list, and semantic tokens as an object with empty data,
  // unlike the null answers above.
  EXPECT_EQ(ask("textDocument/documentSymbol", {{"textDocument", text_document(unknown)}}),
            json::array());
  EXPECT_EQ(ask("textDocument/semanticTokens/full", {{"textDocument", text_document(unknown)}}),
            (json{{"data", json::array()}}));
  // A workspace query that matches nothing is null too, not an empty list.
  EXPECT_TRUE(ask("workspace/symbol", {{"query", "no-such-name-anywhere"}}).is_null());
  EXPECT_TRUE(
      ask("textDocument/formatting", {{"textDocument", text_document(unknown)},
                                      {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})
          .is_null());
  // With nothing typed every name matches: more than the limit, so the answer is cut and
  // marked incomplete.
  const auto items = ask("textDocument/completion", position_params(unknown, 0, 0));
  EXPECT_EQ(items["isIncomplete"], true) << items.dump();
  // 200 is the cap: the cut list holds exactly that many items.
  EXPECT_EQ(items["items"].size(), 200u);
}

TEST_F(Features, CompletionEditsReplaceTheNameBeingTyped) {
  const std::string uri = "file:///w/c.q";
  server.notify("textDocument/didOpen",
                open_params(uri, "\\d .lg\nopen:{[path] path}\n\\d .\nr:.lg.o 1\nr:cou\n"));
  published(uri);
  // A short answer stays a plain array; without insertReplaceSupport the edit is a TextEdit over
  // the whole name, ".lg." included, up to its end past the cursor.
  const auto items = ask("textDocument/completion", position_params(uri, 3, 6));
  ASSERT_TRUE(items.is_array()) << items.dump();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0]["label"], ".lg.open");
  EXPECT_EQ(items[0]["filterText"], ".lg.open");
  // Kind 3 is Function in the protocol's numbering. sortText "000000" ranks this item first.
  EXPECT_EQ(items[0]["kind"], 3);
  EXPECT_EQ(items[0]["sortText"], "000000");
  EXPECT_EQ(items[0]["textEdit"], (json{{"newText", ".lg.open"},
                                        {"range",
                                         {{"start", {{"line", 3}, {"character", 2}}},
                                          {"end", {{"line", 3}, {"character", 7}}}}}}));
  const auto count = ask("textDocument/completion", position_params(uri, 4, 5));
  ASSERT_TRUE(count.is_array()) << count.dump();
  EXPECT_EQ(count[0]["label"], "count");
}

// Runs without the fixture because it initializes with its own client capabilities, and it sends
// exit itself at the end.
TEST(CompletionInsertReplace, ClientsThatSupportItGetBothRanges) {
  LspProcess server;
  // Only completionItem.insertReplaceSupport is declared among the client's capabilities.
  server.initialize(
      nullptr,
      {{"textDocument", {{"completion", {{"completionItem", {{"insertReplaceSupport", true}}}}}}}});
  const std::string uri = "file:///w/c.q";
  server.notify("textDocument/didOpen", open_params(uri, "mylongname:1\nmylo\nmyl 2\n"));
  // Consumes the open's publication before asking for completion.
  EXPECT_TRUE(server.notification("textDocument/publishDiagnostics", 60s));
  server.request(1, "textDocument/completion", position_params(uri, 2, 2));
  const auto response = server.response(1, 60s);
  ASSERT_TRUE(response && response->contains("result"));
  const auto &items = (*response)["result"];
  ASSERT_TRUE(items.is_array()) << items.dump();
  EXPECT_EQ(items[0]["label"], "mylongname");
  // The insert range ends at the cursor (0..2), while the replace range covers the whole typed
  // "myl" (0..3). Both ranges sit in one edit with the new text.
  EXPECT_EQ(items[0]["textEdit"], (json{{"newText", "mylongname"},
                                        {"insert",
                                         {{"start", {{"line", 2}, {"character", 0}}},
                                          {"end", {{"line", 2}, {"character", 2}}}}},
                                        {"replace",
                                         {{"start", {{"line", 2}, {"character", 0}}},
                                          {"end", {{"line", 2}, {"character", 3}}}}}}));
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
}

TEST_F(Features, ResultsAreConvertedToProtocolShapes) {
  const std::string a = "file:///w/a.q";
  const std::string b = "file:///w/b.q";
  // a defines f and calls it once, and b calls f once: three occurrences across two documents.
  server.notify("textDocument/didOpen", open_params(a, "f:{[x;y] x+y}\nf[1;2]\n"));
  published(a);
  server.notify("textDocument/didOpen", open_params(b, "h:f[3;4]\n"));
  published(b);

  // Rename: one member per document, every edit carrying the new name.
  for (const std::string new_name : {"renamed"}) {
    // Position 0,0 is the f of its definition.
    const auto edit = ask("textDocument/rename", {{"textDocument", text_document(a)},
                                                  {"position", {{"line", 0}, {"character", 0}}},
                                                  {"newName", new_name}});
    ASSERT_TRUE(edit.is_object()) << edit.dump();
    // The edit carries only "changes", keyed by document URI, and no other member.
    EXPECT_EQ(edit.size(), 1u) << "only `changes`: " << edit.dump();
    const auto &changes = edit["changes"];
    EXPECT_EQ(changes.size(), 2u) << edit.dump();
    // a gets two edits (the definition and the call), and b gets one.
    EXPECT_EQ(changes[a].size(), 2u);
    EXPECT_EQ(changes[b].size(), 1u);
    for (const auto &[uri, edits] : changes.items()) {
      for (const auto &e : edits) {
        EXPECT_EQ(e["newText"], new_name);
        EXPECT_TRUE(e["range"].contains("start"));
      }
    }
  }
  // References and definition are lists of locations; prepareRename a plain range.
  const auto references = ask("textDocument/references", position_params(a, 0, 0));
  ASSERT_TRUE(references.is_array());
  // The three references include the declaration itself.
  EXPECT_EQ(references.size(), 3u);
  // Character 2 of "h:f[3;4]" is the call of f in b, whose definition lives in a.
  EXPECT_TRUE(ask("textDocument/definition", position_params(b, 0, 2)).is_array());
  const auto range = ask("textDocument/prepareRename", position_params(a, 0, 0));
  // prepareRename answers with the bare range of the one-letter name f.
  EXPECT_EQ(range,
            json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}})"));
  const auto tokens = ask("textDocument/semanticTokens/full", {{"textDocument", text_document(a)}});
  // The full token result has exactly resultId and data. data is a flat list of five integers per
  // token, as the protocol encodes them.
  EXPECT_EQ(tokens.size(), 2u);
  EXPECT_TRUE(tokens["resultId"].is_string());
  EXPECT_EQ(tokens["data"].size() % 5, 0u);
  EXPECT_FALSE(tokens["data"].empty());
}

TEST_F(Features, RenameToAnInvalidOrTakenNameIsARequestError) {
  const std::string a = "file:///w/r.q";
  server.notify("textDocument/didOpen",
                open_params(a, "g:{[x] y:x+1; y}\nf:{[a;b] c:a+b; count c}\n"));
  published(a);
  // Each case gives a position, the rejected new name and the exact error text expected.
  struct Case {
    uint32_t line;
    uint32_t character;
    std::string new_name;
    std::string message;
  };
  for (const Case &c :
       {Case{0, 7, "1x", "'1x' is not a q name"}, Case{0, 7, "z z", "'z z' is not a q name"},
        Case{0, 7, "count", "'count' is a reserved word or built-in of q"},
        Case{1, 9, "a", "'a' is already a parameter of this function"}}) {
    server.request(++id, "textDocument/rename",
                   {{"textDocument", text_document(a)},
                    {"position", {{"line", c.line}, {"character", c.character}}},
                    {"newName", c.new_name}});
    const auto response = server.response(id, 60s);
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->contains("error")) << response->dump();
    // -32803 is the protocol's RequestFailed code, and the message carries the reason verbatim.
    EXPECT_EQ((*response)["error"]["code"], -32803);
    EXPECT_EQ((*response)["error"]["message"], c.message);
  }
}

TEST_F(Features, RenameKeepsNamespaceRelativeNamesRelative) {
  const std::string a = "file:///w/ns.q";
  // Inside namespace .lib, g calls f by its relative name, while r outside the namespace uses the
  // full ".lib.f".
  server.notify("textDocument/didOpen",
                open_params(a, "\\d .lib\nf:{x}\ng:{f x}\n\\d .\nr:.lib.f 1\n"));
  published(a);
  const auto edit = ask("textDocument/rename", {{"textDocument", text_document(a)},
                                                {"position", {{"line", 2}, {"character", 3}}},
                                                {"newName", "h"}});
  ASSERT_TRUE(edit.is_object()) << edit.dump();
  std::vector<std::string> texts;
  for (const auto &e : edit["changes"][a]) {
    texts.push_back(e["newText"]);
  }
  // Relative occurrences become "h" and the qualified one ".lib.h". They appear in document order:
  // the definition, the call in g, then the call in r.
  EXPECT_EQ(texts, (std::vector<std::string>{"h", "h", ".lib.h"})) << edit.dump();
}

// Idioms of real code bases publish no reports at all; a true fault still does.
TEST_F(Features, RealCodeIdiomsPublishNoReports) {
  // Each pair is a label printed on failure and the full text of one document. Each gets its own
  // URI so its publication is checked alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"comment only", "/ only a note"},
      {"namespace with nothing in it", "\\d .fw"},
      {"empty statements", "a:1;;b:a;;"},
      {"separator after the parameters", "f:{[q];if[q;:1];:0}"},
      {"keyed table", "t:([k:`$()]; v:())"},
      {"projection at the end", "p:`a`b!"},
      {"right to left", "g:{[t;c] if[(c in a) and not c in a:cols t; :a]; 0}"},
      {"globals set in functions", "h:{[x] conns::conns,x; `seen set 1b; total+:1}"},
      {"handler and stub", ".z.pw:{[u;p] 1b}; cb:{[a;b]}"},
      {"comment after a return", "f:{:x; / done\n }"},
      {"template dictionary", "d:`a`b`c!()"},
  };
  int n = 0;
  for (const auto &[name, text] : cases) {
    const std::string uri = "file:///w/idiom" + std::to_string(++n) + ".q";
    server.notify("textDocument/didOpen", open_params(uri, text));
    EXPECT_EQ(published(uri)["diagnostics"], json::array()) << name;
  }
  const std::string bad = "file:///w/bad.q";
  // "h:{[a] nowhere}" has both a name defined nowhere and a parameter that is never used.
  server.notify("textDocument/didOpen", open_params(bad, "h:{[a] nowhere}"));
  const auto reports = published(bad)["diagnostics"];
  // Exactly two reports are expected, with the undefined name first.
  ASSERT_EQ(reports.size(), 2u) << reports.dump();
  EXPECT_EQ(reports[0]["message"], "cannot find name 'nowhere'");
  // Each names its rule.
  EXPECT_EQ(reports[0]["code"], "undefined-name");
  EXPECT_EQ(reports[1]["code"], "unused-parameter");

  // A global set with "::" inside a function is found by go-to-definition elsewhere.
  const std::string set = "file:///w/set.q";
  // conns is assigned with "::" inside open while namespace .ipc is current. The lookup below
  // expects to reach it as .ipc.conns.
  server.notify("textDocument/didOpen", open_params(set, "\\d .ipc\nopen:{[h] conns::h}\n"));
  published(set);
  const std::string use = "file:///w/use.q";
  server.notify("textDocument/didOpen", open_params(use, "u:{.ipc.conns}"));
  EXPECT_EQ(published(use)["diagnostics"], json::array());
  // Character 5 of "u:{.ipc.conns}" falls within ".ipc.conns".
  const auto definition = ask("textDocument/definition", position_params(use, 0, 5));
  ASSERT_EQ(definition.size(), 1u) << definition.dump();
  EXPECT_EQ(definition[0]["uri"], set);
  EXPECT_EQ(definition[0]["range"]["start"]["line"], 1);
}

TEST_F(Features, HoverIsAMarkedStringInQAlsoForK) {
  const std::string k = "file:///w/c.k";
  // The document is opened with language id "k".
  server.notify("textDocument/didOpen", open_params(k, "x:count 1 2 3\n", "k"));
  published(k);
  // Character 3 of "x:count 1 2 3" lies inside "count".
  const auto hover = ask("textDocument/hover", position_params(k, 0, 3));
  ASSERT_TRUE(hover.is_object()) << hover.dump();
  // The hover has only "contents" and no range member.
  EXPECT_EQ(hover.size(), 1u) << "no range: " << hover.dump();
  // Contents is an object with language "q", even though the document was opened as k.
  EXPECT_EQ(hover["contents"]["language"], "q");
  EXPECT_TRUE(hover["contents"]["value"].is_string());
}

TEST_F(Features, FormattingUsesTabSizeAndTheLastAnalysis) {
  const std::string uri = "file:///w/fmt.q";
  // Body lines are indented by one space in the source, so any wider indent in the result comes
  // from the formatter.
  server.notify("textDocument/didOpen", open_params(uri, "g:{[a]\n b:a*2;\n c:b+1;\n b+c}\n"));
  published(uri);
  // Requests formatting with the given tab size and concatenates the new text of every returned
  // edit. The checks then see the replacement text however many edits there are.
  auto format = [&](int tab_size) {
    const auto edits = ask("textDocument/formatting",
                           {{"textDocument", text_document(uri)},
                            {"options", {{"tabSize", tab_size}, {"insertSpaces", false}}}});
    std::string text;
    for (const auto &edit : edits) {
      text += edit["newText"].get<std::string>();
    }
    return text;
  };
  // A tab size of 4 gives a four-space indent even though insertSpaces is false.
  const auto four = format(4);
  EXPECT_NE(four.find("\n    b: a * 2;"), std::string::npos) << four;
  // A tab size of 0 falls back to a two-space indent.
  const auto zero = format(0);
  EXPECT_NE(zero.find("\n  b: a * 2;"), std::string::npos) << zero;
  // No third space before b, so the indent is exactly two.
  EXPECT_EQ(zero.find("\n   b"), std::string::npos) << zero;
}

TEST_F(Features, CompletionResolveEchoesTheItem) {
  const json item = {{"label", "abs"},
                     {"kind", 2},
                     {"detail", "absolute value"},
                     {"data", {{"anything", {1, "two", nullptr}}}},
                     {"unknownMember", true}};
  // The server returns the item unchanged, including the unknown member and the nested data of
  // mixed types.
  EXPECT_EQ(ask("completionItem/resolve", item), item);
}

TEST_F(Features, CancelledRequestGetsRequestCancelled) {
  // Formatting a large document holds the lock long enough for the cancel, sent in the same
  // write, to arrive while it runs.
  const std::string uri = "file:///w/cancel.q";
  std::string big;
  // Three thousand three-line functions make formatting slow.
  for (int i = 0; i < 3000; ++i) {
    big += "v" + std::to_string(i) + ":{[a]\n b:a*2;\n b+1}\n";
  }
  server.notify("textDocument/didOpen", open_params(uri, big));
  // The open's publication is consumed so it is not left in the queue.
  published(uri);
  // The fixed id 7 cannot clash with the fixture's ids, which start at 101.
  const json format = {
      {"jsonrpc", "2.0"},
      {"id", 7},
      {"method", "textDocument/formatting"},
      {"params", {{"textDocument", text_document(uri)}, {"options", {{"tabSize", 2}}}}}};
  // The cancel names the formatting request's id, 7.
  const json cancel = {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 7}}}};
  std::string bytes;
  for (const auto &message : {format, cancel}) {
    const auto body = message.dump();
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  server.send_raw(bytes);
  const auto response = server.response(7, 60s);
  ASSERT_TRUE(response);
  // -32800 is the protocol's RequestCancelled code, and it replaces the formatting result
  // entirely. On failure only the first 300 characters are printed, since a full formatting answer
  // here would be long.
  EXPECT_EQ((*response)["error"], (json{{"code", -32800}, {"message", "Request cancelled"}}))
      << response->dump().substr(0, 300);
  // Exactly one response for the request.
  EXPECT_FALSE(server.response(7, 200ms));
}

} // namespace
} // namespace tarvik::testing

namespace tarvik::testing {
namespace {

// A directory with one q file, removed again at the end of the test.
class Workspace {
public:
  // The root is named after the process id and a per-process counter. Tests in separate processes,
  // or several within one, never share a directory.
  Workspace() {
    root_ = std::filesystem::temp_directory_path() /
            ("tarvik-ws-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(root_ / "src");
    // The only file, src/lib.q, defines indexedname, the name the tests search for.
    std::ofstream(root_ / "src" / "lib.q") << "indexedname:{[x] x+1}\n";
  }
  // Removes the whole tree, including files a test added under the root.
  ~Workspace() { std::filesystem::remove_all(root_); }
  std::filesystem::path root() const { return root_; }

private:
  // Inline static, so one counter is shared by every Workspace in the process.
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

TEST(Initialize, IndexesTheRootUriOnly) {
  Workspace workspace;
  // The file URL of the temporary root. Indexed files are reported under it.
  const auto root_url = path_to_file_url(workspace.root().string());
  {
    LspProcess server;
    // The workspace root is passed as the initialize root.
    server.initialize(root_url);
    server.request(1, "workspace/symbol", {{"query", "indexedname"}});
    const auto found = server.response(1);
    ASSERT_TRUE(found);
    ASSERT_TRUE((*found)["result"].is_array()) << found->dump();
    // The hit is reported as root_url + "/src/lib.q", so indexing walked into the subdirectory
    // src.
    EXPECT_EQ((*found)["result"][0]["location"]["uri"], root_url + "/src/lib.q");
    // Indexed files get no diagnostics until the editor opens them.
    EXPECT_FALSE(server.notification("textDocument/publishDiagnostics", 100ms));
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }
  {
    // Workspace folders without a rootUri are not indexed.
    LspProcess server;
    // Initialize is built by hand so that rootUri can be null while workspaceFolders names the
    // same directory.
    server.request(0, "initialize",
                   {{"rootUri", nullptr},
                    {"workspaceFolders", {{{"uri", root_url}, {"name", "ws"}}}},
                    {"capabilities", json::object()}});
    ASSERT_TRUE(server.response(0));
    // The initialized notification follows the initialize response, as the protocol orders.
    server.notify("initialized", json::object());
    server.request(1, "workspace/symbol", {{"query", "indexedname"}});
    const auto found = server.response(1);
    ASSERT_TRUE(found);
    // The answer is null, the same as for a query that matches nothing.
    EXPECT_TRUE((*found)["result"].is_null()) << found->dump();
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }
}

} // namespace
} // namespace tarvik::testing

namespace tarvik::testing {
namespace {

TEST(Initialize, ReadsTarvikTomlAtTheRoot) {
  Workspace workspace;
  // kept/other.q defines keptname and lies outside the excluded src directory.
  std::filesystem::create_directories(workspace.root() / "kept");
  std::ofstream(workspace.root() / "kept" / "other.q") << "keptname:1\n";
  std::ofstream(workspace.root() / "tarvik.toml")
      << "[workspace]\nexclude = [\"src\"]\n[format]\nindent-width = 4\nmax-width = 40\n"
         "[lint]\nglobal = [\"x\"]\n";
  const auto root_url = path_to_file_url(workspace.root().string());
  LspProcess server;
  server.initialize(root_url);
  // The query "name" could also fit indexedname, so a single result shows that src was skipped.
  server.request(1, "workspace/symbol", {{"query", "name"}});
  const auto found = server.response(1);
  ASSERT_TRUE(found);
  ASSERT_EQ((*found)["result"].size(), 1u) << found->dump();
  EXPECT_EQ((*found)["result"][0]["name"], "keptname");
  std::vector<std::string> messages;
  // Drains logMessage notifications until none arrives for 100 milliseconds.
  while (auto message = server.notification("window/logMessage", 100ms)) {
    messages.push_back((*message)["params"]["message"].get<std::string>());
  }
  // The unknown key is reported with the file name, its line and the dotted key. The exclusion and
  // format settings still apply, as the other checks show.
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "tarvik.toml: line 7: unknown key `lint.global`"),
      messages.end());

  // Without a tab size from the editor, the file's indent width and max width apply.
  const std::string uri = root_url + "/kept/f.q";
  // The URI lies under kept/ in the workspace, but the document exists only in the editor, not on
  // disk.
  server.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", uri},
                                           {"languageId", "q"},
                                           {"version", 1},
                                           {"text", "g:{[a] b:a*2; c:b+1; b+c}\n"}}}});
  // tabSize 0 stands for the editor giving no tab size.
  server.request(2, "textDocument/formatting",
                 {{"textDocument", text_document(uri)}, {"options", {{"tabSize", 0}}}});
  const auto edits = server.response(2);
  ASSERT_TRUE(edits);
  ASSERT_TRUE((*edits)["result"].is_array()) << edits->dump();
  const auto text = (*edits)["result"][0]["newText"].get<std::string>();
  // Four spaces come from indent-width 4 in the file.
  EXPECT_NE(text.find("\n    b: a * 2;"), std::string::npos) << text;
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
}

TEST(Initialize, MalformedTarvikTomlIsReportedOnceAndIgnored) {
  Workspace workspace;
  std::ofstream(workspace.root() / "tarvik.toml") << "[workspace]\nexclude = [\"src\"\n";
  // TARVIK_LOG is set to warn for the child process, so the failure also reaches stderr, which is
  // checked after exit.
  LspProcess server(LspProcess::Env{{"TARVIK_LOG", "warn"}});
  server.initialize(path_to_file_url(workspace.root().string()));
  server.request(1, "workspace/symbol", {{"query", "indexedname"}});
  const auto found = server.response(1);
  ASSERT_TRUE(found);
  // The exclusion of the broken file does not apply.
  EXPECT_EQ((*found)["result"].size(), 1u) << found->dump();
  // Counts only logMessage texts that start with the failure prefix; other log messages are
  // ignored.
  size_t reports = 0;
  while (auto message = server.notification("window/logMessage", 100ms)) {
    const auto text = (*message)["params"]["message"].get<std::string>();
    if (text.starts_with("Failed to read tarvik.toml: line 3: ")) {
      ++reports;
    }
  }
  // The broken file is reported exactly once, not once per use.
  EXPECT_EQ(reports, 1u);
  server.notify("exit");
  EXPECT_EQ(server.wait(), 0);
  // stderr is read after the process has exited, so it holds all of its output.
  EXPECT_NE(server.stderr_text().find("Failed to read tarvik.toml: line 3"), std::string::npos);
}

} // namespace
} // namespace tarvik::testing
