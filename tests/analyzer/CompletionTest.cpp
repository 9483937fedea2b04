// Completion, hover, signature help and the word lookup they share.
#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

using lsp::CompletionItemKind;

std::vector<std::string> labels(const std::vector<lsp::CompletionItem> &items) {
  std::vector<std::string> out;
  for (const auto &item : items) {
    out.push_back(item.label);
  }
  return out;
}

size_t count_of(const std::vector<std::string> &names, const std::string &name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

class CompletionTest : public ::testing::Test {
protected:
  void SetUp() override {
    analyzer.analyze("file:///lib.q", "q", ".util.f:{[a;b] a+b}\ncount:{x}\ng:1\n");
    analyzer.analyze("file:///other.q", "q", "g:2\nh:{x}\n");
    // Rows: 0 ".Q.A", 1 "co", 2 "g ", 3 ".u"
    analyzer.analyze("file:///main.q", "q", ".Q.A\nco\ng \n.u\n");
  }
  Analyzer analyzer;
  const std::string main = "file:///main.q";
};

TEST_F(CompletionTest, NamespacePrefixOffersThatNamespaceOnly) {
  auto items = ask::completion(analyzer, main, 0, 4); // right after .Q.A
  auto names = labels(items);
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::all_of(names.begin(), names.end(),
                          [](const std::string &n) { return n.starts_with(".Q."); }));
  EXPECT_EQ(names.front(), ".Q.A"); // the prefix match, then fuzzy ones on the member's name
  EXPECT_EQ(count_of(names, ".util.f"), 0u);
  ASSERT_TRUE(items.front().textEdit);
  EXPECT_EQ(items.front().textEdit->newText, ".Q.A");
  EXPECT_EQ(items.front().textEdit->replace, (lsp::Range{{0, 0}, {0, 4}}));
}

TEST_F(CompletionTest, PlainWordOffersPlainNamesEachOnceCatalogueWinning) {
  auto items = ask::completion(analyzer, main, 1, 2); // right after co
  auto names = labels(items);
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                           [](const std::string &n) { return n.starts_with('.'); }));
  EXPECT_EQ(count_of(names, "count"), 1u); // the user's count is the catalogue's item
  EXPECT_EQ(count_of(names, "h"), 0u);     // no match
  auto count = std::find(names.begin(), names.end(), "count") - names.begin();
  EXPECT_EQ(items[static_cast<size_t>(count)].kind, CompletionItemKind::Function);
  EXPECT_EQ(items[static_cast<size_t>(count)].detail, "count items");
  // Prefix matches come before fuzzy ones.
  const auto first_fuzzy = std::find_if(names.begin(), names.end(),
                                        [](const std::string &n) { return !n.starts_with("co"); });
  EXPECT_TRUE(std::all_of(first_fuzzy, names.end(),
                          [](const std::string &n) { return !n.starts_with("co"); }));
  EXPECT_NE(first_fuzzy, names.begin());
}

TEST_F(CompletionTest, NoWordBeforeTheCursorOffersEverything) {
  // After "g " the character before the cursor is a blank; past the end there is only the root.
  for (auto [line, character] : {std::pair{2u, 2u}, std::pair{40u, 0u}}) {
    auto items = ask::completion(analyzer, main, line, character);
    auto names = labels(items);
    EXPECT_EQ(names.size(), 364u + 3u) << line; // .util.f, g, h
    EXPECT_EQ(count_of(names, "count"), 1u);
    for (auto name : {"g", "h"}) { // user names rank before the catalogue
      EXPECT_LT(std::find(names.begin(), names.end(), name), names.begin() + 3) << name;
    }
    // The rank is in sortText, in the order of the answer.
    for (size_t i = 1; i < items.size(); ++i) {
      ASSERT_LT(items[i - 1].sortText, items[i].sortText);
    }
  }
  // An unknown document has no word either, and no edit.
  auto unknown = ask::completion(analyzer, "file:///nowhere.q", 0, 3);
  EXPECT_EQ(unknown.size(), 364u + 3u);
  EXPECT_FALSE(unknown.front().textEdit);
}

TEST_F(CompletionTest, ColumnZeroReplacesTheNameAfterTheCursor) {
  auto items = ask::completion(analyzer, main, 3, 0); // before ".u": nothing typed yet
  EXPECT_EQ(items.size(), 364u + 3u);
  ASSERT_TRUE(items.front().textEdit);
  EXPECT_EQ(items.front().textEdit->insert, (lsp::Range{{3, 0}, {3, 0}}));
  EXPECT_EQ(items.front().textEdit->replace, (lsp::Range{{3, 0}, {3, 2}}));
}

TEST_F(CompletionTest, DeletedDefinitionsLeaveCompletion) {
  analyzer.analyze("file:///other.q", "q", "g:2\n");
  auto names = labels(ask::completion(analyzer, main, 2, 2));
  EXPECT_EQ(count_of(names, "h"), 0u);
  EXPECT_EQ(count_of(names, "g"), 1u);
}

TEST(MatchScoreTest, PrefixBeatsWordStartsBeatsScatteredLetters) {
  const auto prefix = match_score("op", "open");
  const auto word_starts = match_score("uf", "util_func");
  const auto scattered = match_score("uf", "sulfur");
  ASSERT_TRUE(prefix && word_starts && scattered);
  EXPECT_GT(*prefix, *word_starts);
  EXPECT_GT(*word_starts, *scattered);
  EXPECT_EQ(match_score("", "anything"), prefix);
  EXPECT_FALSE(match_score("zz", "fiz_"));
  EXPECT_FALSE(match_score("ba", "ab"));
  EXPECT_TRUE(match_score("LGO", ".lg.open"));       // fuzzy matching ignores case
  EXPECT_FALSE(match_score("Op", "open") == prefix); // a prefix match is case-sensitive
}

// Protocol-level cases: what is typed, where the cursor is, what comes first and what the edit
// replaces.
TEST(CompletionCasesTest, NameBeingTypedScopeAndRank) {
  Analyzer analyzer;
  analyzer.analyze("file:///t/lg.q", "q",
                   "\\d .lg\nopen:{[path] path}\nerr:1\n.lg.sub.x:2\n\\d .\n");
  analyzer.analyze("file:///t/lib.q", "q", "mylib:1\n");
  analyzer.analyze("file:///t/in.q", "q", "\\d .lg\nr:op\nr2: \n");
  analyzer.analyze("file:///t/a.k", "k", "sq:{x*x}\nsq\nf:{[abc] ab\n");
  const std::string main = "file:///t/m.q";
  analyzer.analyze(main, "q",
                   "r:.lg.o\n"             // 0
                   "r:.lg.o 1\n"           // 1
                   "r:.lg.\n"              // 2
                   "mylongname:1\n"        // 3
                   "f:{[abc;def] ab\n"     // 4: unfinished
                   "g:{total:1; tot}\n"    // 5
                   "h:{x+y+ }\n"           // 6
                   "k:{[a] {[b] a+b+ }}\n" // 7
                   "my\n");                // 8
  struct Case {
    std::string uri;
    uint32_t line, character;
    std::string first;            // the best item
    lsp::Range replace;           // what its edit replaces
    std::vector<std::string> in;  // offered
    std::vector<std::string> out; // not offered
  };
  const std::vector<Case> cases = {
      {main, 0, 7, ".lg.open", {{0, 2}, {0, 7}}, {}, {".lg.err", "open", ".Q.A"}},
      {main, 1, 7, ".lg.open", {{1, 2}, {1, 7}}, {}, {}},
      {main, 1, 6, ".lg.err", {{1, 2}, {1, 7}}, {".lg.open", ".lg.sub"}, {".lg.sub.x"}},
      {main, 2, 6, ".lg.err", {{2, 2}, {2, 6}}, {".lg.open", ".lg.sub"}, {".lg.sub.x", "f"}},
      {main, 3, 4, "mylongname", {{3, 0}, {3, 10}}, {}, {}},
      {main, 4, 15, "abc", {{4, 13}, {4, 15}}, {}, {}},
      {main, 5, 15, "total", {{5, 12}, {5, 15}}, {}, {}},
      {main, 6, 7, "x", {{6, 7}, {6, 7}}, {"y"}, {}},
      {main, 7, 16, "a", {{7, 16}, {7, 16}}, {"b"}, {}},
      {main, 8, 2, "mylongname", {{8, 0}, {8, 2}}, {"mylib"}, {}},
      {"file:///t/in.q", 1, 4, "open", {{1, 2}, {1, 4}}, {}, {".lg.open"}},
      {"file:///t/in.q", 2, 3, ".lg.err", {{2, 3}, {2, 3}}, {"open", ".lg.open", "abs"}, {}},
      {"file:///t/a.k", 1, 2, "sq", {{1, 0}, {1, 2}}, {}, {}},
      {"file:///t/a.k", 2, 11, "abc", {{2, 9}, {2, 11}}, {}, {}},
  };
  for (const auto &c : cases) {
    const auto items = ask::completion(analyzer, c.uri, c.line, c.character);
    const auto where = c.uri + ":" + std::to_string(c.line) + ":" + std::to_string(c.character);
    ASSERT_FALSE(items.empty()) << where;
    EXPECT_EQ(items.front().label, c.first) << where;
    ASSERT_TRUE(items.front().textEdit) << where;
    EXPECT_EQ(items.front().textEdit->newText, c.first) << where;
    EXPECT_EQ(items.front().filterText, c.first) << where;
    EXPECT_EQ(items.front().textEdit->replace, c.replace) << where;
    EXPECT_EQ(items.front().textEdit->insert.end, (lsp::Position{c.line, c.character})) << where;
    const auto names = labels(items);
    for (const auto &name : names) {
      EXPECT_EQ(count_of(names, name), 1u) << where << " " << name;
    }
    for (const auto &name : c.in) {
      EXPECT_EQ(count_of(names, name), 1u) << where << " " << name;
    }
    for (const auto &name : c.out) {
      EXPECT_EQ(count_of(names, name), 0u) << where << " " << name;
    }
  }
}

TEST(CompletionCasesTest, KindsAndDetails) {
  Analyzer analyzer;
  analyzer.analyze("file:///t/lg.q", "q", "\\d .lg\nopen:{[path;mode] path}\nerr:1\n.lg.sub.x:2\n");
  const std::string main = "file:///t/m.q";
  analyzer.analyze(main, "q", "f:{[abc] ab}\n.lg.\nwhi\n");
  const auto item = [&](uint32_t line, uint32_t character, const std::string &label) {
    for (auto &candidate : ask::completion(analyzer, main, line, character)) {
      if (candidate.label == label) {
        return candidate;
      }
    }
    ADD_FAILURE() << label << " not offered";
    return lsp::CompletionItem{};
  };
  EXPECT_EQ(item(0, 11, "abc").kind, CompletionItemKind::Variable);
  const auto open = item(1, 4, ".lg.open");
  EXPECT_EQ(open.kind, CompletionItemKind::Function);
  EXPECT_EQ(open.detail, ".lg.open[path;mode] in file:///t/lg.q");
  EXPECT_EQ(item(1, 4, ".lg.err").kind, CompletionItemKind::Variable);
  const auto sub = item(1, 4, ".lg.sub");
  EXPECT_EQ(sub.kind, CompletionItemKind::Module);
  EXPECT_FALSE(sub.detail);
  EXPECT_EQ(item(2, 3, "while").kind, CompletionItemKind::Keyword);
  EXPECT_EQ(item(0, 11, "abs").kind, CompletionItemKind::Function);
}

// The same definitions give the same answers, however the documents came to be analysed: a
// different history of opens and edits must not reorder completion, definition or references.
TEST(CompletionOrderTest, AnswersDependOnlyOnTheDefinitions) {
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"file:///a.q", "alpha:1\nbeta:{x}\nshared:1\n"},
      {"file:///b.q", "gamma:2\ndelta:{x}\nshared:{x}\n"},
      {"file:///c.q", "eps:3\nzeta:4\nshared\n"},
  };
  Analyzer forward;
  for (const auto &[uri, text] : documents) {
    forward.analyze(uri, "q", text);
  }
  Analyzer backward;
  for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
    backward.analyze(it->first, "q", "junk:0\n");
    backward.analyze(it->first, "q", it->second);
  }
  auto first = ask::completion(forward, "file:///c.q", 5, 0);
  auto second = ask::completion(backward, "file:///c.q", 5, 0);
  EXPECT_EQ(labels(first), labels(second));
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].kind, second[i].kind) << first[i].label;
  }
  EXPECT_EQ(ask::goto_definition(forward, "file:///c.q", 2, 1),
            ask::goto_definition(backward, "file:///c.q", 2, 1));
  EXPECT_EQ(ask::find_references(forward, "file:///c.q", 2, 1),
            ask::find_references(backward, "file:///c.q", 2, 1));
  EXPECT_EQ(ask::goto_definition(forward, "file:///c.q", 2, 1).size(), 2u);
}

TEST(NodeInfoTest, FindsTheLeafWordAtAPosition) {
  Analyzer analyzer;
  const std::string uri = "file:///a.q";
  analyzer.analyze(uri, "q", "f:{[a] a+b}\nx:count y\n");
  auto word = ask::node_info_at(analyzer, uri, 0, 7); // the a in the body
  ASSERT_TRUE(word);
  EXPECT_EQ(word->kind, NodeKind::local_identifier);
  EXPECT_EQ(word->text, "a");
  EXPECT_EQ(word->scope, "f");
  EXPECT_EQ(word->start.column, 7u);
  EXPECT_EQ(word->end.column, 8u);

  auto keyword = ask::node_info_at(analyzer, uri, 1, 3);
  ASSERT_TRUE(keyword);
  EXPECT_EQ(keyword->text, "count");
  EXPECT_EQ(keyword->scope, "");

  EXPECT_FALSE(ask::node_info_at(analyzer, uri, 1, 7)); // the blank between count and y
  EXPECT_FALSE(ask::node_info_at(analyzer, uri, 9, 0)); // past the end: the root
  EXPECT_FALSE(ask::node_info_at(analyzer, "file:///none.q", 0, 0));
  // A position past the end of its row is clamped to the end of the row.
  EXPECT_FALSE(ask::node_info_at(analyzer, uri, 1, 900));
}

TEST(NodeInfoTest, CountsUtf16UnitsOnRowsWithWideCharacters) {
  Analyzer analyzer;
  const std::string uri = "file:///u.q";
  // "é" is one UTF-16 unit (two bytes), "😀" two units (four bytes).
  analyzer.analyze(uri, "q", "s:\"é😀\";abc:1\n");
  auto word = ask::node_info_at(analyzer, uri, 0, 8); // a is unit 8, byte 11
  ASSERT_TRUE(word);
  EXPECT_EQ(word->text, "abc");
  EXPECT_EQ(word->start.column, 11u);
  auto range = ask::prepare_rename(analyzer, uri, 0, 9);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start.character, 8u);
  EXPECT_EQ(range->end.character, 11u);
  // Between the two units of the emoji: the start of the emoji, inside the string.
  auto inside = ask::node_info_at(analyzer, uri, 0, 5);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->kind, NodeKind::string);
  EXPECT_EQ(inside->start.column, 2u);
}

TEST(HoverTest, DescribesBuiltinsOnly) {
  Analyzer analyzer;
  const std::string uri = "file:///h.q";
  analyzer.analyze(uri, "q", "n:count 1 2\nf:{x}\nf 3\nssr\n");
  EXPECT_EQ(ask::hover(analyzer, uri, 0, 2), "/ count items\ncount[any]");
  EXPECT_EQ(ask::hover(analyzer, uri, 0, 6), "/ count items\ncount[any]");
  EXPECT_EQ(ask::hover(analyzer, uri, 3, 1),
            "/ string search and replace\nssr[string;pattern;string|function]");
  EXPECT_FALSE(ask::hover(analyzer, uri, 2, 0)); // a user function has no hover text
  EXPECT_FALSE(ask::hover(analyzer, uri, 0, 7)); // right after count: the blank that follows
  EXPECT_FALSE(ask::hover(analyzer, uri, 0, 1)); // the assignment colon is no catalogue word
  EXPECT_FALSE(ask::hover(analyzer, "file:///none.q", 0, 0));
}

TEST(SignatureHelpTest, ActiveParameterFollowsTheCursor) {
  Analyzer analyzer;
  const std::string uri = "file:///s.q";
  analyzer.analyze(uri, "q", "ssr[s;p;r]\nssr[]\nssr[s; p]\n");
  struct Case {
    uint32_t line, character, active;
  };
  for (auto c : {Case{0, 8, 2}, Case{0, 4, 0}, Case{0, 6, 1}, Case{0, 5, 0}, Case{1, 4, 0},
                 Case{0, 1, 0}, Case{2, 8, 1}}) {
    auto help = ask::signature_help(analyzer, uri, c.line, c.character);
    ASSERT_TRUE(help) << c.line << ":" << c.character;
    ASSERT_EQ(help->signatures.size(), 1u);
    EXPECT_EQ(help->signatures[0].label, "[str;pattern;strOrFunction]");
    EXPECT_EQ(help->activeSignature, 0u);
    EXPECT_EQ(help->activeParameter, c.active) << c.line << ":" << c.character;
  }
}

TEST(SignatureHelpTest, OnlyTheInnermostCallCounts) {
  Analyzer analyzer;
  const std::string uri = "file:///n.q";
  analyzer.analyze(uri, "q", "f:{[a;b] a}\nf[g[x];y]\nf[ssr[x;y];z]\n");
  EXPECT_FALSE(ask::signature_help(analyzer, uri, 1, 4)); // on x: g has no signature
  auto outer = ask::signature_help(analyzer, uri, 1, 7);  // on y
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->signatures[0].label, "[a;b]");
  EXPECT_EQ(outer->activeParameter, 1u);
  auto inner = ask::signature_help(analyzer, uri, 2, 8); // on the y inside ssr
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->signatures[0].label, "[str;pattern;strOrFunction]");
  EXPECT_EQ(inner->activeParameter, 1u);
  EXPECT_FALSE(ask::signature_help(analyzer, uri, 0, 0)); // no call around
  EXPECT_FALSE(ask::signature_help(analyzer, "file:///none.q", 0, 0));
}

TEST(SignatureHelpTest, UserFunctionsReplaceBuiltInsAndLeaveWithTheirDefinitions) {
  Analyzer analyzer;
  const std::string uri = "file:///r.q";
  analyzer.analyze(uri, "q", "ssr:{[only] only}\nssr[1]\nmine:{[p;q] p}\nmine[1]\n");
  auto replaced = ask::signature_help(analyzer, uri, 1, 4);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->signatures[0].label, "[only]");
  // Another document's function is found too, and leaves with it.
  const std::string other = "file:///s.q";
  analyzer.analyze(other, "q", "theirs:{[a;b;c] a}\n");
  analyzer.analyze(uri, "q", "ssr[1]\nmine[1]\ntheirs[1]\n");
  const auto label = [&](uint32_t line, uint32_t character) -> std::string {
    auto help = ask::signature_help(analyzer, uri, line, character);
    return help ? help->signatures.at(0).label : "none";
  };
  EXPECT_EQ(label(0, 4), "[str;pattern;strOrFunction]");
  EXPECT_EQ(label(1, 5), "none");
  EXPECT_EQ(label(2, 7), "[a;b;c]");
  analyzer.analyze(other, "q", "theirs:1\n");
  EXPECT_EQ(label(2, 7), "none");
}

} // namespace
} // namespace tarvik
