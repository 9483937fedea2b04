// The editor features through the protocol, against the real executable: folding ranges,
// selection ranges, document links, inlay hints and semantic tokens in part, on a workspace of
// q and k files (tests/server/editor_workspace) with nested namespaces, loads of files that exist
// and do not, and damaged documents.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "LspProcess.h"
#include "support/Url.h"

namespace tarvik::testing {
namespace {

namespace fs = std::filesystem;

const fs::path fixture = fs::path(TARVIK_SOURCE_DIR) / "tests" / "server" / "editor_workspace";

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string url_of(const fs::path &path) {
  return path_to_file_url(path.lexically_normal().string());
}

json range(uint32_t start_line, uint32_t start_character, uint32_t end_line,
           uint32_t end_character) {
  return {{"start", {{"line", start_line}, {"character", start_character}}},
          {"end", {{"line", end_line}, {"character", end_character}}}};
}

// "line:character-line:character".
std::string shown(const json &range) {
  return std::to_string(range["start"]["line"].get<int>()) + ":" +
         std::to_string(range["start"]["character"].get<int>()) + "-" +
         std::to_string(range["end"]["line"].get<int>()) + ":" +
         std::to_string(range["end"]["character"].get<int>());
}

// The ranges of a selection range, innermost first.
std::vector<std::string> chain_of(const json &selection) {
  std::vector<std::string> ranges;
  for (const json *at = &selection; at != nullptr && at->is_object();
       at = at->contains("parent") ? &(*at)["parent"] : nullptr) {
    ranges.push_back(shown((*at)["range"]));
  }
  return ranges;
}

// The absolute "line:start" of each token in a flattened token list.
std::vector<std::string> token_places(const json &data) {
  std::vector<std::string> places;
  uint32_t line = 0;
  uint32_t start = 0;
  for (size_t i = 0; i + 4 < data.size(); i += 5) {
    const auto delta_line = data[i].get<uint32_t>();
    line += delta_line;
    start = delta_line == 0 ? start + data[i + 1].get<uint32_t>() : data[i + 1].get<uint32_t>();
    places.push_back(std::to_string(line) + ":" + std::to_string(start));
  }
  return places;
}

class EditorRequests : public ::testing::Test {
protected:
  void TearDown() override {
    server.notify("exit");
    EXPECT_EQ(server.wait(), 0);
  }

  // initialize with the client's `capabilities`, at `root`.
  void start(const json &capabilities = json::object(), const fs::path &root = fixture) {
    server.request(
        0, "initialize",
        {{"processId", nullptr}, {"rootUri", url_of(root)}, {"capabilities", capabilities}});
    ASSERT_TRUE(server.response(0, 120s)) << "no initialize response";
    server.notify("initialized", json::object());
  }

  // Opens `text` as `uri` and waits for its diagnostics.
  void open(const std::string &uri, const std::string &text, const std::string &language = "q") {
    server.notify("textDocument/didOpen",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}});
    const auto published = server.notification("textDocument/publishDiagnostics", 120s);
    ASSERT_TRUE(published) << "no diagnostics for " << uri;
    EXPECT_EQ((*published)["params"]["uri"], uri);
  }
  // Opens a file of the fixture.
  std::string open_file(const std::string &relative) {
    const std::string uri = url_of(fixture / relative);
    open(uri, read_text(fixture / relative), relative.ends_with(".k") ? "k" : "q");
    return uri;
  }

  json ask(const std::string &method, const json &params) {
    server.request(++id, method, params);
    const auto response = server.response(id, 120s);
    EXPECT_TRUE(response && response->contains("result"))
        << method << ": " << (response ? response->dump() : "no response");
    return response ? response->value("result", json()) : json();
  }
  json ask_document(const std::string &method, const std::string &uri, json params = {}) {
    params["textDocument"] = text_document(uri);
    return ask(method, params);
  }

  LspProcess server;
  int id = 0;
};

TEST_F(EditorRequests, FoldingRangesOfALibrary) {
  start({{"textDocument", {{"foldingRange", {{"lineFoldingOnly", true}}}}}});
  const auto feed = open_file("lib/feed.q");
  EXPECT_EQ(ask_document("textDocument/foldingRange", feed), json::parse(R"([
    {"startLine": 0, "endLine": 1, "kind": "comment"},
    {"startLine": 2, "endLine": 26, "kind": "region"},
    {"startLine": 3, "endLine": 6, "kind": "comment"},
    {"startLine": 7, "endLine": 11},
    {"startLine": 9, "endLine": 10},
    {"startLine": 12, "endLine": 16},
    {"startLine": 17, "endLine": 18},
    {"startLine": 20, "endLine": 22},
    {"startLine": 21, "endLine": 22},
    {"startLine": 24, "endLine": 26},
    {"startLine": 27, "endLine": 32, "kind": "region"},
    {"startLine": 28, "endLine": 32},
    {"startLine": 30, "endLine": 31}
  ])"));
  const auto calc = open_file("app/calc.k");
  EXPECT_EQ(ask_document("textDocument/foldingRange", calc), json::parse(R"([
    {"startLine": 2, "endLine": 7, "kind": "region"},
    {"startLine": 3, "endLine": 4},
    {"startLine": 6, "endLine": 7}
  ])"));
  EXPECT_TRUE(ask_document("textDocument/foldingRange", url_of(fixture / "app/none.q")).is_null());
}

TEST_F(EditorRequests, FoldingRangesWithCharactersUpToTheClientsLimit) {
  start({{"textDocument", {{"foldingRange", {{"rangeLimit", 5}}}}}});
  const auto feed = open_file("lib/feed.q");
  EXPECT_EQ(ask_document("textDocument/foldingRange", feed), json::parse(R"([
    {"startLine": 0, "endLine": 1, "kind": "comment"},
    {"startLine": 2, "endLine": 26, "kind": "region"},
    {"startLine": 3, "endLine": 6, "kind": "comment"},
    {"startLine": 7, "startCharacter": 6, "endLine": 11, "endCharacter": 3},
    {"startLine": 9, "startCharacter": 5, "endLine": 10, "endCharacter": 25}
  ])"));
}

TEST_F(EditorRequests, SelectionRangesFromTheTokenToTheDocument) {
  start();
  const auto feed = open_file("lib/feed.q");
  const auto answer = ask_document("textDocument/selectionRange", feed,
                                   {{"positions",
                                     {{{"line", 8}, {"character", 6}},
                                      {{"line", 23}, {"character", 14}},
                                      {{"line", 99}, {"character", 0}}}}});
  ASSERT_EQ(answer.size(), 3u) << answer.dump();
  EXPECT_EQ(chain_of(answer[0]), (std::vector<std::string>{
                                     "8:6-8:11", // hopen
                                     "8:6-8:44", // the arguments of @[...]
                                     "8:4-8:45", // @[...]
                                     "8:2-8:45", // h:@[...]
                                     "7:5-11:4", // the function
                                     "7:0-11:4", // open:{...}
                                     "2:0-33:4", // the namespace
                                     "0:0-34:0", // the document
                                 }));
  EXPECT_EQ(chain_of(answer[1]), (std::vector<std::string>{
                                     "23:14-23:15", // x
                                     "23:14-23:20", // the arguments x;5010
                                     "23:9-23:21",  // open[x;5010]
                                     "23:8-23:22",  // the function
                                     "23:0-23:22",  // connect:{...}
                                     "2:0-33:4",
                                     "0:0-34:0",
                                 }));
  EXPECT_EQ(chain_of(answer[2]), (std::vector<std::string>{"0:0-34:0"}));
  EXPECT_TRUE(ask_document("textDocument/selectionRange", url_of(fixture / "none.q"),
                           {{"positions", json::array()}})
                  .is_null());
}

TEST_F(EditorRequests, SelectionRangesOfDeepNestingKeepBothEnds) {
  start();
  constexpr int depth = 100000;
  const std::string uri = url_of(fixture / "deep.q");
  open(uri, "x:" + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n");
  const auto answer = ask_document("textDocument/selectionRange", uri,
                                   {{"positions", {{{"line", 0}, {"character", 2 + depth}}}}});
  ASSERT_EQ(answer.size(), 1u);
  const auto chain = chain_of(answer[0]);
  ASSERT_EQ(chain.size(), 200u);
  EXPECT_EQ(chain[0], "0:100002-0:100003"); // 1
  EXPECT_EQ(chain[1], "0:100001-0:100004"); // the innermost list
  EXPECT_EQ(chain[197], "0:2-0:200003");    // the outermost list
  EXPECT_EQ(chain[198], "0:0-0:200003");    // the statement
  EXPECT_EQ(chain[199], "0:0-1:0");         // the document
  // The server still answers.
  EXPECT_TRUE(ask_document("textDocument/foldingRange", uri).is_array());
}

TEST_F(EditorRequests, DocumentLinksResolveAgainstTheFolderThenTheRoot) {
  start();
  const auto main = open_file("app/main.q");
  const std::string feed = url_of(fixture / "lib/feed.q");
  const std::string util = url_of(fixture / "lib/util.q");
  EXPECT_EQ(ask_document("textDocument/documentLink", main),
            (json{{{"range", range(0, 3, 0, 16)}, {"target", feed}},
                  {{"range", range(1, 3, 1, 13)}, {"target", util}},
                  {{"range", range(3, 10, 3, 20)}, {"target", util}}}));
  const auto calc = open_file("app/calc.k");
  EXPECT_EQ(ask_document("textDocument/documentLink", calc),
            (json{{{"range", range(1, 3, 1, 16)}, {"target", util}}}));
  EXPECT_EQ(ask_document("textDocument/documentLink", url_of(fixture / "lib/util.q")),
            json::array())
      << "indexed, not opened, and without loads";
}

json hint(uint32_t line, uint32_t character, const std::string &label) {
  return {{"position", {{"line", line}, {"character", character}}},
          {"label", label},
          {"kind", 2},
          {"paddingRight", true}};
}

TEST_F(EditorRequests, InlayHintsForTheRequestedRange) {
  start();
  const auto main = open_file("app/main.q");
  const json all = {hint(5, 13, "host:"),     hint(5, 25, "port:"),
                    hint(6, 12, "a:"),        hint(6, 16, "b:"),
                    hint(8, 6, "[x;y]"),      hint(9, 7, "[x;y;z]"),
                    hint(11, 21, "port:"),    hint(13, 10, "str:"),
                    hint(13, 16, "pattern:"), hint(13, 20, "strOrFunction:")};
  EXPECT_EQ(ask_document("textDocument/inlayHint", main, {{"range", range(0, 0, 15, 0)}}), all);
  EXPECT_EQ(ask_document("textDocument/inlayHint", main, {{"range", range(8, 0, 9, 80)}}),
            (json{hint(8, 6, "[x;y]"), hint(9, 7, "[x;y;z]")}));
  const auto calc = open_file("app/calc.k");
  EXPECT_EQ(ask_document("textDocument/inlayHint", calc, {{"range", range(0, 0, 9, 0)}}),
            (json{hint(5, 4, "[x]"), hint(6, 6, "a:"), hint(7, 2, "b:")}));
  EXPECT_TRUE(ask_document("textDocument/inlayHint", url_of(fixture / "none.q"),
                           {{"range", range(0, 0, 1, 0)}})
                  .is_null());
}

TEST_F(EditorRequests, InlayHintsFollowTheEditorSettings) {
  const fs::path root = fs::temp_directory_path() / ("tarvik-editor-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::ofstream(root / "tarvik.toml") << "[editor]\ninlay-hints-parameters = false\n";
  start(json::object(), root);
  const std::string uri = url_of(root / "a.q");
  open(uri, "f:{[a;b] a+b}\nf[1;2]\ng:{x}\n");
  EXPECT_EQ(ask_document("textDocument/inlayHint", uri, {{"range", range(0, 0, 3, 0)}}),
            (json{hint(2, 3, "[x]")}));
  fs::remove_all(root);
}

TEST_F(EditorRequests, SemanticTokensByRangeAndAsEdits) {
  start();
  const auto main = open_file("app/main.q");
  const auto full = ask_document("textDocument/semanticTokens/full", main);
  ASSERT_TRUE(full.contains("resultId")) << full.dump();
  const auto places = token_places(full["data"]);
  EXPECT_EQ(places, (std::vector<std::string>{"8:6", "8:8", "9:7", "12:6", "12:12"}));
  EXPECT_EQ(token_places(ask_document("textDocument/semanticTokens/range", main,
                                      {{"range", range(9, 0, 12, 8)}})["data"]),
            (std::vector<std::string>{"9:7", "12:6"}));

  // A change: the edits turn the last answer into the new tokens.
  std::string text = read_text(fixture / "app/main.q");
  text.insert(text.find("host:"), "scale:{[v;k] v*k}\n");
  server.notify("textDocument/didChange", {{"textDocument", {{"uri", main}, {"version", 2}}},
                                           {"contentChanges", {{{"text", text}}}}});
  ASSERT_TRUE(server.notification("textDocument/publishDiagnostics", 120s));
  const auto delta = ask_document("textDocument/semanticTokens/full/delta", main,
                                  {{"previousResultId", full["resultId"]}});
  ASSERT_TRUE(delta.contains("edits")) << delta.dump();
  ASSERT_EQ(delta["edits"].size(), 1u);
  auto data = full["data"].get<std::vector<uint32_t>>();
  const auto &edit = delta["edits"][0];
  const auto start = edit["start"].get<size_t>();
  data.erase(data.begin() + static_cast<long>(start),
             data.begin() + static_cast<long>(start + edit["deleteCount"].get<size_t>()));
  const auto inserted = edit.value("data", std::vector<uint32_t>{});
  data.insert(data.begin() + static_cast<long>(start), inserted.begin(), inserted.end());
  EXPECT_EQ(token_places(data), (std::vector<std::string>{"8:6", "8:8", "9:7", "10:8", "10:10",
                                                          "10:13", "10:15", "13:6", "13:12"}));
  // Nothing changed since: no edits. An answer that is not the last: the whole tokens.
  const auto same = ask_document("textDocument/semanticTokens/full/delta", main,
                                 {{"previousResultId", delta["resultId"]}});
  EXPECT_EQ(same["edits"], json::array()) << same.dump();
  const auto stale = ask_document("textDocument/semanticTokens/full/delta", main,
                                  {{"previousResultId", full["resultId"]}});
  EXPECT_EQ(stale["data"], json(data)) << stale.dump();
  EXPECT_NE(stale["resultId"], same["resultId"]);
  // A document the server does not know has no tokens, and no answer to take edits against.
  EXPECT_EQ(ask_document("textDocument/semanticTokens/full/delta", url_of(fixture / "none.q"),
                         {{"previousResultId", "1"}}),
            (json{{"data", json::array()}}));
}

TEST_F(EditorRequests, DamagedDocumentsGetPartialAnswers) {
  start({{"textDocument", {{"foldingRange", {{"lineFoldingOnly", true}}}}}});
  struct Case {
    const char *name;
    std::string text;
    const char *language;
  };
  const std::vector<Case> cases = {
      {"unclosed function", "\\d .a\ng:{[y]\n  y*2}\nf:{[x]\n  a:x+1;\nh:g[1;\n  2]\n", "q"},
      {"unclosed table", "t:([]\n  a:1 2;\n  b:\n", "q"},
      {"unterminated string", "s:\"unterminated\nx:{x+y}\n", "q"},
      {"stray closers and an empty load", "\\d\nf:{y}\n)]}\n\\l \n", "q"},
      {"control characters", std::string("\x01\x02{[}\x7f\n", 7), "q"},
      {"unclosed k function", "f:{[a]\n  a+\n\\l ../lib/util.q\n", "k"},
  };
  const json everything = range(0, 0, 99, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto &c = cases[i];
    const std::string uri = url_of(
        fixture / "app" / ("damaged" + std::to_string(i) + (c.language[0] == 'k' ? ".k" : ".q")));
    open(uri, c.text, c.language);
    const auto folds = ask_document("textDocument/foldingRange", uri);
    ASSERT_TRUE(folds.is_array()) << c.name;
    for (const auto &fold : folds) {
      EXPECT_LT(fold["startLine"], fold["endLine"]) << c.name;
    }
    const auto selections = ask_document(
        "textDocument/selectionRange", uri,
        {{"positions", {{{"line", 1}, {"character", 3}}, {{"line", 0}, {"character", 0}}}}});
    ASSERT_EQ(selections.size(), 2u) << c.name;
    for (const auto &selection : selections) {
      EXPECT_EQ(chain_of(selection).back().substr(0, 4), "0:0-") << c.name;
    }
    EXPECT_TRUE(ask_document("textDocument/documentLink", uri).is_array()) << c.name;
    EXPECT_TRUE(ask_document("textDocument/inlayHint", uri, {{"range", everything}}).is_array())
        << c.name;
    EXPECT_TRUE(ask_document("textDocument/semanticTokens/range", uri, {{"range", everything}})
                    .contains("data"))
        << c.name;
  }
  // What the damage leaves intact still answers: around the unclosed function, the namespace,
  // the function before it and the call after it fold, and the call gets its hint; in the
  // unclosed k function, the load is a link.
  const auto first = url_of(fixture / "app/damaged0.q");
  EXPECT_EQ(ask_document("textDocument/foldingRange", first), json::parse(R"([
    {"startLine": 0, "endLine": 6, "kind": "region"},
    {"startLine": 1, "endLine": 2},
    {"startLine": 5, "endLine": 6}
  ])"));
  EXPECT_EQ(ask_document("textDocument/inlayHint", first, {{"range", everything}}),
            (json{hint(5, 4, "y:")}));
  EXPECT_EQ(ask_document("textDocument/documentLink", url_of(fixture / "app/damaged5.k")),
            (json{{{"range", range(2, 3, 2, 16)}, {"target", url_of(fixture / "lib/util.q")}}}));
}

TEST_F(EditorRequests, MalformedParamsAreRefused) {
  start();
  const json document = text_document(url_of(fixture / "lib/feed.q"));
  const std::vector<std::pair<std::string, json>> requests = {
      {"textDocument/selectionRange", {{"textDocument", document}}},
      {"textDocument/selectionRange",
       {{"textDocument", document}, {"positions", {{{"line", -1}, {"character", 0}}}}}},
      {"textDocument/inlayHint", {{"textDocument", document}, {"range", {{"start", 0}}}}},
      {"textDocument/semanticTokens/range", {{"textDocument", document}}},
      {"textDocument/semanticTokens/full/delta",
       {{"textDocument", document}, {"previousResultId", 3}}},
      {"textDocument/foldingRange", {{"textDocument", {{"uri", 7}}}}},
  };
  for (const auto &[method, params] : requests) {
    server.request(++id, method, params);
    const auto response = server.response(id);
    ASSERT_TRUE(response) << method;
    EXPECT_EQ((*response)["error"]["code"], -32602) << method << ": " << response->dump();
  }
}

} // namespace
} // namespace tarvik::testing
