// Definition, references, highlights, rename preparation, symbols and semantic tokens.
#include "analyzer/Analyzer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

using testing_support::Spot;

std::vector<Spot> spots(const std::vector<lsp::Location> &locations) {
  std::vector<Spot> out;
  for (const auto &l : locations) {
    EXPECT_EQ(l.range.start.line, l.range.end.line);
    out.push_back({l.uri, l.range.start.line, l.range.start.character, l.range.end.character});
  }
  return out;
}

std::vector<Spot> sorted(std::vector<Spot> s) {
  std::sort(s.begin(), s.end(), [](const Spot &a, const Spot &b) {
    return std::tie(a.uri, a.line, a.start) < std::tie(b.uri, b.line, b.start);
  });
  return s;
}

const std::string a = "file:///a.q";
const std::string b = "file:///b.q";

TEST(DefinitionTest, LocalsOfTheCursorsFunctionComeFirst) {
  Analyzer analyzer;
  analyzer.analyze(a, "q",
                   "f:{[a] a}\n"  // 0
                   "g:{a:1; a}\n" // 1
                   "h:{a}\n"      // 2
                   "a:5\n");      // 3
  analyzer.analyze(b, "q", "a:7\nk:{a:2}\n");

  // The a inside g: only the a:1 inside g, although other documents assign a too.
  EXPECT_EQ(spots(ask::goto_definition(analyzer, a, 1, 8)), (std::vector<Spot>{{a, 1, 3, 6}}));
  // The a inside f is a parameter, not a definition: every assignment named a, anywhere.
  auto everywhere = std::vector<Spot>{{a, 1, 3, 6}, {a, 3, 0, 3}, {b, 0, 0, 3}, {b, 1, 3, 6}};
  EXPECT_EQ(sorted(spots(ask::goto_definition(analyzer, a, 0, 7))), everywhere);
  EXPECT_EQ(sorted(spots(ask::goto_definition(analyzer, a, 2, 3))), everywhere);
  // A top-level use.
  EXPECT_EQ(sorted(spots(ask::goto_definition(analyzer, b, 0, 0))), everywhere);
  // The function name: its whole assignment.
  EXPECT_EQ(spots(ask::goto_definition(analyzer, a, 0, 0)), (std::vector<Spot>{{a, 0, 0, 9}}));
  EXPECT_TRUE(ask::goto_definition(analyzer, a, 0, 3).empty()); // "[" is no word
  EXPECT_TRUE(ask::goto_definition(analyzer, a, 30, 0).empty());
  EXPECT_TRUE(ask::goto_definition(analyzer, "file:///none.q", 0, 0).empty());
}

TEST(DefinitionTest, NamesAreLookedUpAsWritten) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "\\d .util\nf:1\n\\d .\nf\n.util.f\n");
  EXPECT_TRUE(ask::goto_definition(analyzer, a, 3, 0).empty()); // f is recorded as .util.f
  EXPECT_EQ(spots(ask::goto_definition(analyzer, a, 4, 2)), (std::vector<Spot>{{a, 1, 0, 3}}));
}

// Globals set from inside a function (with "::" or set) are definitions like top-level ones;
// the columns of table literals and queries are not definitions.
TEST(DefinitionTest, GlobalsSetInFunctionsAndColumns) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "\\d .ipc\nopen:{[h] conns::h; `seen set 1b}\n\\d .\n");
  analyzer.analyze(b, "q",
                   "g:{.ipc.conns,.ipc.seen}\n"
                   "t:([k:`a`b]; conns:1 2)\n"
                   "u:select n:count i by c:conns from t\n"
                   "`:data/t set t\n");
  EXPECT_EQ(spots(ask::goto_definition(analyzer, b, 0, 5)), (std::vector<Spot>{{a, 1, 10, 18}}));
  EXPECT_EQ(spots(ask::goto_definition(analyzer, b, 0, 17)), (std::vector<Spot>{{a, 1, 20, 32}}));
  std::vector<std::string> names;
  for (const auto &symbol : ask::document_symbols(analyzer, b)) {
    names.push_back(symbol.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"g", "t", "u"}));
  EXPECT_TRUE(analyzer.analyze(b, "q", "g:{.ipc.conns,.ipc.seen}").empty());
}

TEST(ReferencesTest, GlobalNamesAreSearchedInEveryDocument) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "f:{x+1}\nf 2\ng:{f x}\n");
  analyzer.analyze(b, "q", "y:f 3\nff:1\n`f\n");
  auto expected = std::vector<Spot>{{a, 0, 0, 1}, {a, 1, 0, 1}, {a, 2, 3, 4}, {b, 0, 2, 3}};
  EXPECT_EQ(sorted(spots(ask::find_references(analyzer, a, 1, 0))), expected);
  EXPECT_EQ(sorted(spots(ask::find_references(analyzer, b, 0, 2))), expected);
  EXPECT_TRUE(ask::find_references(analyzer, b, 2, 1).empty()); // `f names no global
}

TEST(ReferencesTest, LocalsStayInsideFunctionsOfTheSameName) {
  Analyzer analyzer;
  analyzer.analyze(a, "q",
                   "f:{t:1; t+t}\n" // 0
                   "g:{t:2; t}\n"   // 1
                   "t:3\n");        // 2
  analyzer.analyze(b, "q", "f:{t:4; t}\n");
  EXPECT_EQ(spots(ask::find_references(analyzer, a, 0, 8)),
            (std::vector<Spot>{{a, 0, 3, 4}, {a, 0, 8, 9}, {a, 0, 10, 11}}));
  // From top level the search is global and takes every t.
  EXPECT_EQ(ask::find_references(analyzer, a, 2, 0).size(), 3u + 2u + 1u + 2u);
}

TEST(ReferencesTest, SymbolFormsOfGlobalsAreReferencesToo) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", ".util.f:{x}\n.util.f 1\nh:`.util.f\n");
  analyzer.analyze(b, "q", "`.util.f\n.util.g\n");
  auto expected = std::vector<Spot>{{a, 0, 0, 7}, {a, 1, 0, 7}, {a, 2, 2, 10}, {b, 0, 0, 8}};
  EXPECT_EQ(sorted(spots(ask::find_references(analyzer, a, 2, 4))), expected); // on the symbol
  EXPECT_EQ(sorted(spots(ask::find_references(analyzer, a, 1, 3))), expected); // on the identifier

  // Highlights compare the text exactly: the symbol finds symbols only.
  auto on_symbol = ask::document_highlights(analyzer, a, 2, 4);
  ASSERT_EQ(on_symbol.size(), 1u);
  EXPECT_EQ(on_symbol[0].range.start, (lsp::Position{2, 2}));
  EXPECT_EQ(ask::document_highlights(analyzer, a, 1, 3).size(), 2u);
  EXPECT_TRUE(ask::document_highlights(analyzer, a, 30, 0).empty());
  EXPECT_TRUE(ask::document_highlights(analyzer, "file:///none.q", 0, 0).empty());
}

TEST(ReferencesTest, ResultsComeInTreeOrderWithinADocument) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "x:1\nf:{x+x}\nx\n");
  EXPECT_EQ(spots(ask::find_references(analyzer, a, 2, 0)),
            (std::vector<Spot>{{a, 0, 0, 1}, {a, 1, 3, 4}, {a, 1, 5, 6}, {a, 2, 0, 1}}));
}

TEST(PrepareRenameTest, OnlyIdentifiersCanBeRenamed) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "abc:count 12\n.u.v:abc\n");
  auto local = ask::prepare_rename(analyzer, a, 0, 1);
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, (lsp::Range{{0, 0}, {0, 3}}));
  auto global = ask::prepare_rename(analyzer, a, 1, 2);
  ASSERT_TRUE(global);
  EXPECT_EQ(*global, (lsp::Range{{1, 0}, {1, 4}}));
  EXPECT_FALSE(ask::prepare_rename(analyzer, a, 0, 5));  // keyword
  EXPECT_FALSE(ask::prepare_rename(analyzer, a, 0, 11)); // number
  EXPECT_FALSE(ask::prepare_rename(analyzer, "file:///none.q", 0, 0));
}

// A rename answers edits only for a new name that is a q name of the right kind, not one q keeps
// for itself, and not one already visible where a renamed reference stands; otherwise the reason.
TEST(RenameTest, RefusesNamesThatAreInvalidOrAlreadyTaken) {
  Analyzer analyzer;
  analyzer.analyze(a, "q",
                   "g:{[x] y:x+1; y}\n"              // 0
                   "f:{[a;b] c:a+b; d:c; count d}\n" // 1
                   "h:{[p] p+ext}\n"                 // 2
                   "glob:1\n"                        // 3
                   "k:{[p] p*glob}\n"                // 4
                   ".lib.f:{x}\n"                    // 5
                   "m:{y:1; y}\n");                  // 6
  analyzer.analyze(b, "q", "used:.lib.f 1\n");
  struct Case {
    uint32_t line;
    uint32_t character;
    std::string new_name;
    std::string refusal; // empty: allowed
  };
  const Case cases[] = {
      {0, 7, "z z", "'z z' is not a q name"},
      {0, 7, "1x", "'1x' is not a q name"},
      {0, 7, "", "'' is not a q name"},
      {0, 7, "count", "'count' is a reserved word or built-in of q"},
      {0, 7, "select", "'select' is a reserved word or built-in of q"},
      {0, 7, "a.b", "'a.b' is not a name for a local: a parameter or local has no namespace"},
      {0, 7, "x", "'x' is already a parameter of this function"},
      {1, 9, "a", "'a' is already a parameter of this function"},
      {1, 9, "d", "'d' is already a local of this function"},
      {2, 4, "ext", "'ext' is already used in this function"},
      {2, 4, "glob", "'glob' is already defined in file:///a.q"},
      {6, 3, "x", "'x' is already a parameter of this function"}, // x, y and z are implicit
      {1, 0, "g", "'g' is already defined in file:///a.q"},
      {3, 0, "p", "'p' is already a parameter of this function"},
      {5, 0, ".z.foo", "'.z.foo' is a reserved word or built-in of q"},
      {5, 0, "lib..f", "'lib..f' is not a q name"},
      {0, 7, "w", ""},
      {0, 7, "y", ""}, // the same name: nothing changes
      {3, 0, "total", ""},
  };
  for (const Case &c : cases) {
    const auto answer = ask::rename(analyzer, a, c.line, c.character, c.new_name);
    EXPECT_EQ(answer.refusal, c.refusal) << c.line << ":" << c.character << " " << c.new_name;
    EXPECT_EQ(answer.edits.empty(), !c.refusal.empty())
        << c.line << ":" << c.character << " " << c.new_name;
  }
  // A plain new name for a global in a namespace keeps the namespace.
  std::vector<std::string> texts;
  for (const auto &edit : ask::rename(analyzer, a, 5, 1, "g").edits) {
    texts.push_back(edit.uri + " " + edit.edit.newText);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"file:///a.q .lib.g", "file:///b.q .lib.g"}));
}

TEST(SymbolsTest, DocumentAndWorkspaceSymbols) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "\\d .util\nf:{x}\n\\d .\nv:1\nv:2\n");
  analyzer.analyze(b, "q", "Util:3\nKelvin:4\n");

  auto document = ask::document_symbols(analyzer, a);
  ASSERT_EQ(document.size(), 3u);
  std::vector<std::string> names;
  for (const auto &s : document) {
    names.push_back(s.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".util.f", "v", "v"}));
  EXPECT_TRUE(ask::document_symbols(analyzer, "file:///none.q").empty());

  auto query = [&](std::string_view q) {
    std::vector<std::string> found;
    for (const auto &s : ask::workspace_symbols(analyzer, q)) {
      found.push_back(s.name);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(query("UTIL"), (std::vector<std::string>{".util.f", "Util"}));
  // The Kelvin sign lower-cases to an ASCII k.
  EXPECT_EQ(query("\u212AELV"), (std::vector<std::string>{"Kelvin"}));
  EXPECT_EQ(query("").size(), 5u);
  EXPECT_TRUE(query("zzz").empty());

  auto found = ask::workspace_symbols(analyzer, ".util.f");
  ASSERT_EQ(found.size(), 1u);
  const auto &f = found[0];
  EXPECT_EQ(f.kind, lsp::SymbolKind::Function);
  EXPECT_EQ(f.location.uri, a);
  EXPECT_EQ(f.location.range, (lsp::Range{{1, 0}, {1, 5}}));
}

TEST(SemanticTokensTest, StoredTokensOrNone) {
  Analyzer analyzer;
  analyzer.analyze(a, "q", "f:{[a;b] a*b}\n");
  auto tokens = ask::semantic_tokens(analyzer, a);
  EXPECT_EQ(tokens, (std::vector<lsp::SemanticToken>{
                        {0, 4, 1, 1, 0}, {0, 2, 1, 1, 0}, {0, 3, 1, 1, 0}, {0, 2, 1, 1, 0}}));
  EXPECT_TRUE(ask::semantic_tokens(analyzer, "file:///none.q").empty());
}

// Deep nesting and long lines: the queries walk with explicit stacks.
TEST(XRefsStressTest, DeeplyNestedFunctionsDoNotOverflow) {
  Analyzer analyzer;
  constexpr int depth = 100000;
  std::string text = "f:";
  for (int i = 0; i < depth; ++i) {
    text += "{a:";
  }
  text += "a";
  text.append(depth, '}');
  text += "\nf\n";
  analyzer.analyze(a, "q", text);
  const uint32_t innermost = 2 + 3 * depth;
  EXPECT_FALSE(ask::find_references(analyzer, a, 0, innermost).empty());
  EXPECT_FALSE(ask::document_highlights(analyzer, a, 0, innermost).empty());
  EXPECT_FALSE(ask::goto_definition(analyzer, a, 1, 0).empty());
  ask::signature_help(analyzer, a, 0, innermost); // must simply return
  ask::completion(analyzer, a, 0, innermost);
}

} // namespace
} // namespace tarvik
