// The editor features on small documents: folding ranges, selection ranges, document links,
// inlay hints and semantic tokens of a range or as edits, each read from an analysed document.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/DocumentLinks.h"
#include "analyzer/FoldingRanges.h"
#include "analyzer/InlayHints.h"
#include "analyzer/PartialSemanticTokens.h"
#include "analyzer/SelectionRanges.h"
#include "support/Url.h"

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
  analyzer.analyze(uri, "q", "f:{[a;b] a+b}\n");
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
  const lsp::Range everything{{0, 0}, {depth + 2, 0}};
  const auto hints = inlay_hints(analyzer.workspace(), nested, everything, {});
  ASSERT_EQ(hints.size(), 1u) << "only the innermost lambda uses x";
  EXPECT_EQ(hints[0].position, (lsp::Position{depth - 1, 2}));

  analyzer.analyze("file:///w/calls.q", "q", calls);
  const Document &called = *analyzer.document("file:///w/calls.q");
  EXPECT_EQ(inlay_hints(analyzer.workspace(), called, everything, {}).size(), 2u * depth);
  EXPECT_TRUE(document_links(called, "file:///w/calls.q", std::nullopt).empty());
  // The token, each call and its arguments, and the document.
  EXPECT_EQ(selection_ranges(called, {{0, 4 * depth}}).front().size(), 2u * depth + 2);
}

// "line:character label" for each hint.
std::vector<std::string> hints(const std::string &text, InlayHintSettings settings = {},
                               lsp::Range range = {{0, 0}, {1000, 0}}, const char *language = "q") {
  Analyzer analyzer;
  analyzer.analyze(uri, language, text);
  std::vector<std::string> shown;
  for (const auto &hint :
       inlay_hints(analyzer.workspace(), *analyzer.document(uri), range, settings)) {
    EXPECT_TRUE(hint.padding_right);
    shown.push_back(std::to_string(hint.position.line) + ":" +
                    std::to_string(hint.position.character) + " " + hint.label);
  }
  return shown;
}

TEST(InlayHints, ImplicitParametersAfterTheBrace) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"f:{x+y}\n", {"0:3 [x;y]"}},
      {"f:{z}\n", {"0:3 [x;y;z]"}},
      {"f:{x*2}\n", {"0:3 [x]"}},
      {"f:{y}\n", {"0:3 [x;y]"}},
      {"f:{1+2}\n", {}},
      {"f:{[a] a+x}\n", {}},
      {"f:{{y}}\n", {"0:4 [x;y]"}},
      {"f:{{y} x}\n", {"0:3 [x]", "0:4 [x;y]"}},
      {"f:{select from t where a>x}\n", {"0:3 [x]"}},
      {"s:\"{x}\";g:{.z.x}\n", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(hints(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(hints("f:{x+y}\n", {}, {{0, 0}, {1, 0}}, "k"), (std::vector<std::string>{"0:3 [x;y]"}));
}

TEST(InlayHints, ParameterNamesBeforeArguments) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"f:{[a;b] a+b}\nf[1;2]\n", {"1:2 a:", "1:4 b:"}},
      {"f:{[a;b] a+b}\nf[a;2]\nf[;b]\n", {"1:4 b:"}},
      {"f:{[a;b] a+b}\nf[1;\n  2;3]\n", {"1:2 a:", "2:2 b:"}},
      {"f:{[a;b] a+b}\nh:{[f] f[1;2]}\n", {}},
      {"f:{[a;b] a+b}\nh:{f[1;2]}\n", {"1:5 a:", "1:7 b:"}},
      {"\\d .n\nf:{[a] a}\ng:{[v] f[v]}\n\\d .\n.n.f[1]\nf[1]\n", {"2:9 a:", "4:5 a:"}},
      {"r:ssr[s;\"a\";\"b\"]\n", {"0:6 str:", "0:8 pattern:", "0:12 strOrFunction:"}},
      {"g:{[a] a}\ng[f[1];g[2]]\ng[]\n", {"1:2 a:", "1:9 a:"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(hints(c.text), c.expected) << c.text;
  }
}

TEST(InlayHints, FollowTheRangeAndTheSettings) {
  const std::string text = "f:{[a;b] a+b}\nf[1;2]\ng:{x}\nf[3;\n  4]\n";
  EXPECT_EQ(hints(text),
            (std::vector<std::string>{"1:2 a:", "1:4 b:", "2:3 [x]", "3:2 a:", "4:2 b:"}));
  EXPECT_EQ(hints(text, {}, {{1, 3}, {3, 2}}),
            (std::vector<std::string>{"1:4 b:", "2:3 [x]", "3:2 a:"}));
  EXPECT_EQ(hints(text, {false, true}), (std::vector<std::string>{"2:3 [x]"}));
  EXPECT_EQ(hints(text, {true, false}),
            (std::vector<std::string>{"1:2 a:", "1:4 b:", "3:2 a:", "4:2 b:"}));
  EXPECT_EQ(hints(text, {false, false}), (std::vector<std::string>{}));
}

TEST(DocumentLinks, LoadsOfFilesThatExist) {
  const auto root =
      std::filesystem::temp_directory_path() / ("tarvik-links-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "app" / "lib");
  std::filesystem::create_directories(root / "lib" / "dir.q");
  std::ofstream(root / "app" / "near.q") << "a:1\n";
  std::ofstream(root / "lib" / "far.q") << "b:1\n";
  std::ofstream(root / "app" / "lib" / "far.q") << "c:1\n";
  std::ofstream(root / "lib" / "only.q") << "d:1\n";
  const std::string text = "\\l near.q\n"
                           "\\l lib/far.q / the nearer one\n"
                           "\\l lib/only.q\n"
                           "\\l  ../lib/only.q  \n"
                           "\\l " +
                           (root / "lib" / "only.q").string() +
                           "\n"
                           "\\l lib/dir.q\n"
                           "\\l missing.q\n"
                           "\\l\n"
                           "\\lnear.q\n"
                           "system \"l near.q\"\n"
                           "system[\"l near.q\"]\n"
                           "f:{system \"l  near.q\"}\n"
                           "system \"l \",\"near.q\"\n"
                           "system \"l near.q extra\"\n"
                           "system \"l ne\\\\ar.q\"\n"
                           "system \"cd near.q\"\n";
  const std::string document_uri = path_to_file_url((root / "app" / "doc.q").string());
  Analyzer analyzer;
  analyzer.analyze(document_uri, "q", text);
  const auto links = document_links(*analyzer.document(document_uri), document_uri,
                                    path_to_file_url(root.string()));
  std::vector<std::string> shown;
  for (const auto &link : links) {
    shown.push_back(describe(link.range) + " " +
                    link.target.substr(path_to_file_url(root.string()).size()));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "0:3-0:9 /app/near.q",
                       "1:3-1:12 /app/lib/far.q",
                       "2:3-2:13 /lib/only.q",
                       "3:4-3:17 /lib/only.q",
                       "4:3-4:" + std::to_string(3 + (root / "lib" / "only.q").string().size()) +
                           " /lib/only.q",
                       "9:10-9:16 /app/near.q",
                       "10:10-10:16 /app/near.q",
                       "11:14-11:20 /app/near.q",
                   }));
  // Without a file of its own, a document finds loads in the workspace folder only.
  analyzer.analyze("untitled:Untitled-1", "q", text);
  EXPECT_EQ(document_links(*analyzer.document("untitled:Untitled-1"), "untitled:Untitled-1",
                           path_to_file_url(root.string()))
                .size(),
            3u); // lib/only.q twice (one absolute) and lib/far.q
  std::filesystem::remove_all(root);
}

TEST(SemanticTokens, RangeTakesTheTokensItOverlaps) {
  Analyzer analyzer;
  analyzer.analyze(uri, "q", "f:{[a;b] a+b}\ng:{[c] c*2}\nh:{[d]\n  d}\n");
  const Document &document = *analyzer.document(uri);
  // Absolute: 0:4 a, 0:6 b, 0:9 a, 0:11 b, 1:4 c, 1:7 c, 2:4 d, 3:2 d.
  auto absolute = [](const std::vector<lsp::SemanticToken> &tokens) {
    std::vector<std::string> shown;
    uint32_t line = 0, start = 0;
    for (const auto &token : tokens) {
      line += token.line;
      start = token.line == 0 ? start + token.start : token.start;
      shown.push_back(std::to_string(line) + ":" + std::to_string(start));
    }
    return shown;
  };
  EXPECT_EQ(absolute(document.tokens),
            (std::vector<std::string>{"0:4", "0:6", "0:9", "0:11", "1:4", "1:7", "2:4", "3:2"}));
  EXPECT_EQ(absolute(semantic_tokens_in_range(document, {{0, 7}, {1, 5}})),
            (std::vector<std::string>{"0:9", "0:11", "1:4"}));
  EXPECT_EQ(absolute(semantic_tokens_in_range(document, {{0, 5}, {0, 6}})),
            (std::vector<std::string>{}))
      << "a token ending at the start is outside";
  EXPECT_EQ(absolute(semantic_tokens_in_range(document, {{3, 0}, {9, 0}})),
            (std::vector<std::string>{"3:2"}));
  EXPECT_EQ(semantic_tokens_in_range(document, {{0, 0}, {9, 0}}), document.tokens);
}

TEST(SemanticTokens, EditsTurnTheEarlierAnswerIntoTheNewOne) {
  std::mt19937 random(7);
  auto tokens = [&](size_t count) {
    std::vector<uint32_t> data;
    for (size_t i = 0; i < 5 * count; ++i) {
      data.push_back(static_cast<uint32_t>(random() % 3));
    }
    return data;
  };
  for (int round = 0; round < 500; ++round) {
    auto before = tokens(random() % 6);
    auto after = random() % 2 == 0 ? tokens(random() % 6) : before;
    if (!after.empty() && random() % 2 == 0) {
      after[random() % after.size()] += 1;
    }
    const auto edits = semantic_token_edits(before, after);
    if (before == after) {
      EXPECT_TRUE(edits.empty());
      continue;
    }
    ASSERT_EQ(edits.size(), 1u);
    const auto &edit = edits[0];
    EXPECT_EQ(edit.start % 5, 0u);
    EXPECT_EQ(edit.delete_count % 5, 0u);
    auto applied = before;
    ASSERT_LE(edit.start + edit.delete_count, applied.size());
    applied.erase(applied.begin() + edit.start, applied.begin() + edit.start + edit.delete_count);
    applied.insert(applied.begin() + edit.start, edit.data.begin(), edit.data.end());
    EXPECT_EQ(applied, after);
  }
  // One token changed in the middle of three: only that one is replaced.
  EXPECT_EQ(semantic_token_edits({0, 1, 1, 1, 0, 0, 2, 1, 1, 0, 1, 0, 1, 1, 0},
                                 {0, 1, 1, 1, 0, 0, 3, 1, 1, 0, 1, 0, 1, 1, 0}),
            (std::vector<SemanticTokensEdit>{{5, 5, {0, 3, 1, 1, 0}}}));
}

} // namespace
} // namespace tarvik
