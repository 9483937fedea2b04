// The editor features on small documents: folding ranges and selection ranges, each read from an
// analysed document.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/FoldingRanges.h"
#include "analyzer/SelectionRanges.h"

namespace tarvik {
namespace {

using testing_support::describe;

const std::string uri = "file:///w/doc.q";

// "start-end", then " kind" for comments and regions, then " [start_character,end_character]"
// when either is given ("-" for an absent one).
std::string describe_fold(const FoldingRange &range) {
  std::string text = std::to_string(range.start_line) + "-" + std::to_string(range.end_line);
  if (range.kind == FoldingKind::comment) {
    text += " comment";
  } else if (range.kind == FoldingKind::region) {
    text += " region";
  }
  if (range.start_character || range.end_character) {
    auto shown = [](const std::optional<uint32_t> &c) {
      return c ? std::to_string(*c) : std::string("-");
    };
    text += " [" + shown(range.start_character) + "," + shown(range.end_character) + "]";
  }
  return text;
}

std::vector<std::string> folds(const std::string &text, bool lines_only = true,
                               const char *language = "q") {
  Analyzer analyzer;
  analyzer.analyze(uri, language, text);
  std::vector<std::string> shown;
  for (const auto &range : folding_ranges(*analyzer.document(uri), lines_only)) {
    shown.push_back(describe_fold(range));
  }
  return shown;
}

TEST(FoldingRanges, MultiLineConstructsFoldToTheirLastLine) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"function", "f:{[x]\n  x+1}\n", {"0-1"}},
      {"single-line constructs", "f:{x}\nl:(1;2)\nt:([]a:1 2)\nif[a;b]\n", {}},
      {"list, table, dictionary",
       "l:(1;\n  2)\nt:([k:1 2]\n  v:3 4)\nd:`a`b!\n  (1;2)\n",
       {"0-1", "2-3", "4-5"}},
      {"queries",
       "t:select a,\n  b from t\n  where c\nupdate x:1\n  from t\ndelete from t\n "
       "where a\nexec a\n  from t\n",
       {"0-2", "3-4", "5-6", "7-8"}},
      {"bracket block and conditional", "x:[a:1;\n b:2]\nr:$[a;\n  b;\n  c]\n", {"0-1", "2-4"}},
      {"control statements",
       "if[a;\n  b]\ndo[3;\n  c]\nwhile[d;\n  e]\nf:{if[x;\n  y]}\n",
       {"0-1", "2-3", "4-5", "6-7"}},
      {"call", "f[1;\n  2]\n", {"0-1"}},
      {"nested, one per start line",
       "f:{g:{[a]\n  a}}\nh:{[t]\n  select from t\n    where a}\n",
       {"0-1", "2-4", "3-4"}},
      {"comment runs", "/ a\n/ b\n  / c\nx:1\n/ lone\ny:2 / trailing\n/ d\n", {"0-2 comment"}},
      {"block comment", "/\n text\n\\\nx:1\n", {"0-2 comment"}},
      {"comment to the end of the text", "x:1\n\\\nrest\nmore\n", {"1-3 comment"}},
      {"namespaces end before the next \\d line",
       "\\d .a\nf:1\n\ng:2\n\n\\d .b\nh:3\n\\d .\nx:1\n",
       {"0-3 region", "5-6 region"}},
      {"namespace to the end of the text",
       "\\d .a\nf:1\ng:{[x]\n  x}\n\n\n",
       {"0-3 region", "2-3"}},
      {"empty namespace", "\\d .a\n\\d .\n", {}},
      {"\\d alone is no namespace", "\\d .a\nf:1\n\\d\ng:2\n\\d .\n", {"0-3 region"}},
      {"\\d alone in damaged text", "\\d\nf:{y}\n)]}\n\\l \n", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(folds(c.text), c.expected) << c.name;
  }
  EXPECT_EQ(folds("\\d .k\nf:{[a]\n  a}\n/ one\n/ two\n", true, "k"),
            (std::vector<std::string>{"0-4 region", "1-2", "3-4 comment"}));
}

TEST(FoldingRanges, CharactersSitInsideTheBrackets) {
  EXPECT_EQ(folds("f:{[x]\n  x+1}\nl:(1;\n  2)\n/ a\n/ b\nt:select a\n  from t\n", false),
            (std::vector<std::string>{"0-1 [3,5]", "2-3 [3,3]", "4-5 comment", "6-7"}));
  // A closing bracket the parser had to make up is no place to end.
  EXPECT_EQ(folds("f:{[x]\n  x+1\n", false), (std::vector<std::string>{"0-1 [3,-]"}));
}

std::vector<std::vector<std::string>> chains(const std::string &text,
                                             const std::vector<lsp::Position> &positions) {
  Analyzer analyzer;
  analyzer.analyze(uri, "q", text);
  std::vector<std::vector<std::string>> shown;
  for (const auto &chain : selection_ranges(*analyzer.document(uri), positions)) {
    shown.emplace_back();
    for (const auto &range : chain) {
      shown.back().push_back(describe(range));
    }
  }
  return shown;
}

TEST(SelectionRanges, GoFromTheTokenOutToTheDocument) {
  const std::string text = "\\d .n\nf:{[a]\n  g[a;h[1;2]]}\n\\d .\n";
  const auto shown = chains(text, {{2, 10}, {2, 11}, {2, 14}, {0, 0}, {9, 0}});
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{
                          "2:10-2:11", // 2
                          "2:8-2:11",  // the arguments 1;2
                          "2:6-2:12",  // h[1;2]
                          "2:4-2:12",  // the arguments a;h[1;2]
                          "2:2-2:13",  // g[...]
                          "1:2-2:14",  // the function
                          "1:0-2:14",  // f:{...}
                          "0:0-3:4",   // the namespace block
                          "0:0-4:0",   // the document
                      }));
  // Between two tokens, the one starting there; after the last one, the one ending there.
  EXPECT_EQ(shown[1].front(), "2:11-2:12");
  EXPECT_EQ(shown[2].front(), "2:13-2:14");
  EXPECT_EQ(shown[3].front(), "0:0-0:3");
  // A line past the end has only the document.
  EXPECT_EQ(shown[4], (std::vector<std::string>{"0:0-4:0"}));
  // Blanks before the first statement are inside the document only.
  EXPECT_EQ(chains("\n\n  a:1\n", {{0, 0}, {2, 1}})[1], (std::vector<std::string>{"0:0-3:0"}));
}

TEST(SelectionRanges, CountCharactersInUtf16) {
  // The closing quote is the seventh unit, though the ninth byte.
  EXPECT_EQ(chains("s:\"é😀\";t:1\n", {{0, 6}})[0],
            (std::vector<std::string>{"0:6-0:7", "0:2-0:7", "0:0-0:7", "0:0-1:0"}));
}

TEST(EditorFeatures, SurviveDeepNesting) {
  constexpr int depth = 100000;
  std::string lists = "x:" + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
  // Lines inside a lambda are indented, or q would end the statement before them.
  std::string lambdas = "f:{\n";
  for (int i = 1; i < depth; ++i) {
    lambdas += " {\n";
  }
  lambdas += " x" + std::string(depth, '}') + "\n";
  std::string calls;
  for (int i = 0; i < depth; ++i) {
    calls += "f[1;";
  }
  calls += "2" + std::string(depth, ']') + "\n";

  Analyzer analyzer;
  analyzer.analyze("file:///w/lists.q", "q", lists);
  const auto chain =
      selection_ranges(*analyzer.document("file:///w/lists.q"), {{0, 2 + depth}}).front();
  // The token, each list (the expression inside a list has the range of the list it holds),
  // the statement and the document.
  EXPECT_EQ(chain.size(), depth + 3u);
  EXPECT_EQ(describe(chain.front()), "0:100002-0:100003");
  EXPECT_EQ(describe(chain.back()), "0:0-1:0");

  analyzer.analyze("file:///w/lambdas.q", "q", lambdas);
  const Document &nested = *analyzer.document("file:///w/lambdas.q");
  EXPECT_EQ(folding_ranges(nested, true).size(), static_cast<size_t>(depth));

  analyzer.analyze("file:///w/calls.q", "q", calls);
  const Document &called = *analyzer.document("file:///w/calls.q");
  // The token, each call and its arguments, and the document.
  EXPECT_EQ(selection_ranges(called, {{0, 4 * depth}}).front().size(), 2u * depth + 2);
}

} // namespace
} // namespace tarvik
