// Document analysis: grammar choice, definitions, signatures, semantic tokens, names shared
// between documents, positions in UTF-16 units and inputs that must not break the walk.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/AnalysisContext.h"
#include "analyzer/Analyzer.h"
#include "support/Cancellation.h"
#include "syntax/SourceCode.h"
#include "tarvik_grammars.h"

namespace tarvik {
namespace {

using testing_support::describe;

// The default document for every test; re-analysing it replaces its earlier text, tree and
// records.
const std::string uri = "file:///w/a.q";

// "<name> <kind> <container or -> <range>" for every record, names in sorted order.
std::vector<std::string> describe_definitions(const Analyzer &analyzer,
                                              const std::string &document = uri) {
  // Copying into a `std::map` orders the names, so the lines come out the same whatever order
  // `definitions` iterates in.
  std::map<std::string, std::vector<lsp::SymbolInformation>> sorted(
      analyzer.document(document)->definitions.begin(),
      analyzer.document(document)->definitions.end());
  std::vector<std::string> lines;
  for (const auto &[name, symbols] : sorted) {
    for (const auto &symbol : symbols) {
      EXPECT_EQ(symbol.name, name);
      EXPECT_EQ(symbol.location.uri, document);
      // The kind is printed as its number in LSP's SymbolKind: 12 is Function and 13 is Variable,
      // as the cases below expect.
      lines.push_back(name + " " + std::to_string(static_cast<int>(symbol.kind)) + " " +
                      symbol.containerName.value_or("-") + " " + describe(symbol.location.range));
    }
  }
  return lines;
}

TEST(Analyzer, LanguageIdSelectsTheGrammar) {
  Analyzer analyzer;
  struct Case {
    const char *id;
    const TSLanguage *language;
  };
  // Only the exact id "k" picks the k grammar: "K" and the empty id both fall back to q.
  for (auto c : {Case{"k", tree_sitter_k()}, Case{"K", tree_sitter_q()}, Case{"q", tree_sitter_q()},
                 Case{"", tree_sitter_q()}}) {
    analyzer.analyze(uri, c.id, "a:1");
    EXPECT_EQ(ts_tree_language(analyzer.document(uri)->tree.get()), c.language) << c.id;
    EXPECT_EQ(language_from_id(c.id) == SourceLanguage::k, c.language == tree_sitter_k());
  }
}

TEST(Analyzer, Definitions) {
  struct Case {
    const char *name;
    std::string source;
    std::vector<std::string> expected;
    const char *language = "q";
  };
  // An unassigned lambda is named after the row and column of its opening brace, so "x: {b:1}[2]"
  // gives LAMBDA-1-3. Inside `\d .u` the container stays the plain "f" while the name becomes
  // ".u.a". The ignore comment hides only the statement after it, so f is missing but g is kept.
  const Case cases[] = {
      {"repeated assignment", "a:1\na:2", {"a 13 - 0:0-0:3", "a 13 - 1:0-1:3"}},
      {"namespace block",
       "\\d .util\nf:1\n.other.g:2\n\\d .\nh:3",
       {".other.g 13 - 2:0-2:10", ".util.f 13 - 1:0-1:3", "h 13 - 4:0-4:3"}},
      {"functions and containers",
       "f:{[a;b] c:a+b; c}\ng:{x+1}",
       {"c 13 f 0:9-0:14", "f 12 - 0:0-0:18", "g 12 - 1:0-1:7"}},
      {"lambda containers",
       "{a:1}[2]\nx: {b:1}[2]",
       {"a 13 LAMBDA-0-0 0:1-0:4", "b 13 LAMBDA-1-3 1:4-1:7", "x 13 - 1:0-1:11"}},
      {"container is the plain name inside a namespace",
       "\\d .u\nf:{a:1}\n\\d .",
       {".u.a 13 f 1:3-1:6", ".u.f 12 - 1:0-1:7"}},
      {"ignored statement", "/ tarvik-ignore-linter\nf:{[a] a}\ng:1", {"g 13 - 2:0-2:3"}},
      {"k definitions", "f:{[a] a}\n.n.v:2", {".n.v 13 - 1:0-1:6", "f 12 - 0:0-0:9"}, "k"},
  };
  // A fresh analyzer per case keeps one case's definitions out of the next.
  for (const auto &c : cases) {
    Analyzer analyzer;
    analyzer.analyze(uri, c.language, c.source);
    EXPECT_EQ(describe_definitions(analyzer), c.expected) << c.name;
  }
}

TEST(Analyzer, SignaturesOfUserFunctions) {
  Analyzer analyzer;
  const Workspace &workspace = analyzer.workspace();
  const auto signature = [&](std::string_view name) { return workspace.signature(name, nullptr); };
  // Without a built-in signature for til, the override check below would prove nothing.
  ASSERT_NE(signature("til"), nullptr) << "the catalogue has a signature for til";
  // f has formal parameters, g uses the implicit x, til shadows the built-in, and h sits behind
  // the ignore comment.
  analyzer.analyze(uri, "q",
                   "f:{[a;b] a+b}\ng:{x+1}\ntil:{[n_] 0}\n/ tarvik-ignore-linter\nh:{[p] p}");

  ASSERT_NE(signature("f"), nullptr);
  const auto &f = *signature("f");
  ASSERT_EQ(f.signatures.size(), 1u);
  EXPECT_EQ(f.signatures[0].label, "[a;b]");
  EXPECT_EQ(f.signatures[0].parameters, (std::vector<lsp::ParameterInformation>{{"a"}, {"b"}}));
  EXPECT_EQ(f.activeSignature, 0u);
  EXPECT_EQ(f.activeParameter, 0u);
  EXPECT_EQ(signature("g"), nullptr) << "no formal parameters, no signature";
  EXPECT_EQ(signature("h"), nullptr) << "ignored statements record nothing";
  EXPECT_EQ(signature("til")->signatures.at(0).label, "[n_]")
      << "a user function replaces the built-in signature";

  // The signatures belong to the document: deleting the function removes both, and the
  // built-in's signature is back.
  analyzer.analyze(uri, "q", "k:1");
  // Analysing "k:1" replaces the whole document, so f's definition and its signature go together.
  EXPECT_FALSE(analyzer.document(uri)->definitions.contains("f"));
  EXPECT_EQ(signature("f"), nullptr);
  EXPECT_EQ(signature("til")->signatures.at(0).label, "[n]");
}

TEST(Analyzer, ParameterTokens) {
  struct Case {
    const char *name;
    std::string source;
    std::vector<uint32_t> expected; // flattened, delta-encoded
  };
  // Tokens come in groups of five: line delta, start delta, length, type, modifiers. In "f:{[a;b]
  // a*b}" the names sit at columns 4, 6, 9 and 11, giving start deltas 4, 2, 3 and 2. In the
  // nested case the inner `a` at column 12 gets no token: the tokens fall at columns 4, 9, 14 and
  // 17, so only the inner b and the outer a's are marked. In the UTF-16 case the `a` after the
  // string sits at unit 13, so its delta from 4 is 9.
  const Case cases[] = {
      {"declarations and uses", "f:{[a;b] a*b}", {0, 4, 1, 1, 0, 0, 2, 1, 1, 0,
                                                  0, 3, 1, 1, 0, 0, 2, 1, 1, 0}},
      {"implicit parameters over lines", "f:{x+\n  y+w}", {0, 3, 1, 1, 0, 1, 2, 1, 1, 0}},
      // The inner function's tokens are found on its own turn; sorting puts them in place.
      {"nested function", "f:{[a] {[b] a+b}[a]}", {0, 4, 1, 1, 0, 0, 5, 1, 1, 0,
                                                   0, 5, 1, 1, 0, 0, 3, 1, 1, 0}},
      {"no function, no tokens", "a:x+y", {}},
      // An ignored statement is left out of the analysis, but its names still belong to the
      // function around it.
      {"ignored statement inside a function",
       "f:{[a] / tarvik-ignore-linter\n a; a}",
       {0, 4, 1, 1, 0, 1, 1, 1, 1, 0, 0, 3, 1, 1, 0}},
      {"non-ASCII before a parameter counts UTF-16 units",
       "f:{[a] \"\xC3\xA9\xF0\x9F\x98\x80\",a}",
       {0, 4, 1, 1, 0, 0, 9, 1, 1, 0}},
  };
  for (const auto &c : cases) {
    Analyzer analyzer;
    analyzer.analyze(uri, "q", c.source);
    // `flatten` gives the five-number groups in document order, which is why the nested function's
    // later-found tokens must already be sorted.
    EXPECT_EQ(lsp::flatten(analyzer.document(uri)->tokens), c.expected) << c.name;
  }
}

TEST(Analyzer, EnclosingFunctionNameFromANode) {
  Analyzer analyzer;
  const std::string text = "f:{a:1}\n{b:1}[2]\nc:{{d:1}}\ne:1";
  analyzer.analyze(uri, "q", text);
  TSNode root = ts_tree_root_node(analyzer.document(uri)->tree.get());
  struct Case {
    TSPoint point;
    const char *expected;
  };
  // {0,3} lies inside f's braces. {1,1} lies in the lambda opened at 1:0. {2,4} lies in the inner
  // lambda opened at 2:3, whose own name wins over c. {3,0} is the top-level e, and {0,0} is f's
  // name, outside any braces, so both give "".
  for (auto c : {Case{{0, 3}, "f"}, Case{{1, 1}, "LAMBDA-1-0"}, Case{{2, 4}, "LAMBDA-2-3"},
                 Case{{3, 0}, ""}, Case{{0, 0}, ""}}) {
    // The smallest node spanning the point is the starting place for the search upward.
    TSNode node = ts_node_descendant_for_point_range(root, c.point, c.point);
    EXPECT_EQ(enclosing_function_name(node, text), c.expected)
        << c.point.row << ":" << c.point.column;
  }
}

TEST(Analyzer, NamesDefinedInOtherDocuments) {
  Analyzer analyzer;
  const std::string other = "file:///w/other.q";
  const std::string third = "file:///w/third.q";
  // In f, g is an unknown global; in h, g is a local assigned and never read. The zero-width hint
  // at 0:7 is independent of other documents.
  const std::string source = "f:{g+1}\nh:{g:1}";
  const std::vector<std::string> unknown = {"0:3-0:4 W tarvik cannot find name 'g'",
                                            "0:7-0:7 H - Missing a semicolon",
                                            "1:3-1:4 E tarvik 'g' is defined but never used."};
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", source)), unknown);

  analyzer.analyze(other, "q", "g:1");
  analyzer.analyze(third, "q", "g:2;g:3");
  // Once another document defines g, both the unknown-name warning and the unused-local error go,
  // and only the hint remains.
  const std::vector<std::string> known = {"0:7-0:7 H - Missing a semicolon"};
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", source)), known);

  // Re-analysing a document replaces its names: one other document still defines g.
  analyzer.analyze(other, "q", "x:1");
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", source)), known);
  // Emptying third removes the last definition of g outside `uri`, so both findings return.
  analyzer.analyze(third, "q", "");
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", source)), unknown);

  // A document's own names never count, however often it is analysed.
  analyzer.analyze(uri, "q", "g:1");
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", source)), unknown);
}

// The queries that go through every document stop once their token is cancelled: with one
// cancelled from the start they reach no document, where the same query without it finds a name
// in each.
TEST(Analyzer, CancelledQueriesStopBeforeTheDocuments) {
  Analyzer analyzer;
  const std::string lib = "file:///w/lib.q";
  analyzer.analyze(lib, "q", "helper:{x+1}");
  for (int i = 0; i < 5; ++i) {
    // "{{" and "}}" are fmt's escaped braces, so each text is like "g0:{helper x}": five uses of
    // helper and five names g0 to g4.
    analyzer.analyze(fmt::format("file:///w/use{}.q", i), "q", fmt::format("g{}:{{helper x}}", i));
  }
  CancellationSource cancellation;
  cancellation.cancel();
  const CancellationToken cancelled = cancellation.token();
  // This counts only the two-character labels starting with g, which are the five user globals, so
  // built-ins cannot skew the count.
  const auto user_names = [](const std::vector<lsp::CompletionItem> &items) {
    return std::count_if(items.begin(), items.end(), [](const auto &item) {
      return item.label.size() == 2 && item.label[0] == 'g';
    });
  };

  const Workspace &workspace = analyzer.workspace();
  const Document &document = *analyzer.document(lib);
  EXPECT_EQ(workspace_symbols(workspace, "g").size(), 5u);
  EXPECT_TRUE(workspace_symbols(workspace, "g", cancelled).empty());
  // Position 0:0 is helper's definition in lib, so there are six locations: the definition plus
  // one use in each of the five documents.
  EXPECT_EQ(find_references(workspace, document, {0, 0}).size(), 6u);
  EXPECT_TRUE(find_references(workspace, document, {0, 0}, cancelled).empty());
  EXPECT_EQ(rename(workspace, document, {0, 0}, "assist").edits.size(), 6u);
  const auto stopped = rename(workspace, document, {0, 0}, "assist", cancelled);
  EXPECT_TRUE(stopped.edits.empty());
  // A cancelled rename returns no edits and no refusal message, so it is not reported as a refused
  // rename.
  EXPECT_EQ(stopped.refusal, "");
  EXPECT_EQ(user_names(completion(workspace, &document, {0, 0})), 5);
  EXPECT_EQ(user_names(completion(workspace, &document, {0, 0}, cancelled)), 0);
}

TEST(Analyzer, RangesAreInUtf16Units) {
  Analyzer analyzer;
  // "é" is two bytes and one unit, "😀" four bytes and two units.
  const std::string text = "s:\"\xC3\xA9\xF0\x9F\x98\x80\"; t:{b}";
  auto diagnostics = analyzer.analyze(uri, "q", text);
  EXPECT_EQ(describe(diagnostics),
            (std::vector<std::string>{"0:12-0:13 W tarvik cannot find name 'b'"}));
  EXPECT_EQ(describe_definitions(analyzer),
            (std::vector<std::string>{"s 13 - 0:0-0:7", "t 12 - 0:9-0:14"}));
}

TEST(Analyzer, LongRowsWithNonAsciiText) {
  // Rows this long are converted from checkpoints; every range must still count exactly.
  Analyzer analyzer;
  std::string text = "s:\"";
  // Every third character, starting at 0, is the emoji: 134 emoji and 266 é, matching the unit
  // count below.
  for (int i = 0; i < 400; ++i) {
    text += i % 3 == 0 ? "\xF0\x9F\x98\x80" : "\xC3\xA9"; // 😀 or é
  }
  text += "\";";
  uint32_t units = 3 + 134 * 2 + 266 + 2; // prefix, emoji, é, quote and semicolon
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    text += "{v}";
    // Each "{v}" starts at `units`, so v is the unit after the brace; every copy advances the
    // column by three units.
    expected.push_back(
        fmt::format("0:{}-0:{} W tarvik cannot find name 'v'", units + 1, units + 2));
    units += 3;
  }
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", text)), expected);
}

TEST(PositionMap, AgreesWithTheReferenceConversion) {
  // A long row mixing ASCII, two- and four-byte characters, stray continuation bytes, bytes that
  // never start a sequence and sequences cut short; then a second row.
  std::string text;
  // A fixed seed keeps the mixed text and the shuffled order the same on every run.
  std::mt19937 random(7);
  const char *pieces[] = {"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xE2\x82", "\t"};
  for (int i = 0; i < 3000; ++i) {
    text += pieces[random() % std::size(pieces)];
  }
  size_t first_row_end = text.size();
  text += "\nxy\xC3\xA9z";

  // Every byte offset is checked, the end of text included, shuffled so the map is queried out of
  // order.
  std::vector<uint32_t> bytes(text.size() + 1);
  for (uint32_t b = 0; b < bytes.size(); ++b) {
    bytes[b] = b;
  }
  std::shuffle(bytes.begin(), bytes.end(), random);
  PositionMap map(text);
  for (uint32_t byte : bytes) {
    // The tree-sitter column is in bytes: offsets up to and including the newline belong to row 0,
    // and later ones are counted from just past the newline.
    TSPoint point = byte <= first_row_end
                        ? TSPoint{0, byte}
                        : TSPoint{1, static_cast<uint32_t>(byte - first_row_end - 1)};
    ASSERT_EQ(map.position(byte, point), to_lsp_position(text, byte, point)) << byte;
  }
}

TEST(Analyzer, BadInputDoesNotBreakTheAnalysis) {
  struct Case {
    const char *name;
    std::string source;
  };
  // The explicit length keeps the embedded NUL bytes instead of letting them end the string.
  const std::string nul_text("a:1;\0b:2\n{c\0}", 14);
  const Case cases[] = {
      {"empty document", ""},
      {"NUL bytes", nul_text},
      {"CR LF line ends", "f:{[a] a}\r\ng:1\r\n"},
      {"invalid UTF-8 in names and strings", "\xC3(:{[\xFF] \xFF}\n\"\xE2\x82\""},
      {"lone surrogate encoded", "a:\"\xED\xA0\x80\"\n{\xED\xA0\x80}"},
  };
  for (const auto &c : cases) {
    for (const char *language : {"q", "k"}) {
      Analyzer analyzer;
      auto diagnostics = analyzer.analyze(uri, language, c.source);
      // The text is stored byte for byte, NULs and invalid sequences included.
      EXPECT_EQ(analyzer.document(uri)->text, c.source) << c.name;
      EXPECT_TRUE((analyzer.document(uri) != nullptr)) << c.name;
      // Whatever the input, each diagnostic range must not end on an earlier line than it starts.
      for (const auto &d : diagnostics) {
        EXPECT_LE(d.range.start.line, d.range.end.line) << c.name;
      }
    }
  }

  Analyzer analyzer;
  EXPECT_EQ(describe(analyzer.analyze(uri, "q", "")), (std::vector<std::string>{}))
      << "an empty document is a script without statements";
}

TEST(Analyzer, DeepNestingDoesNotExhaustTheStack) {
  // Each text below nests to this depth, so any recursion on tree depth would overflow the stack.
  constexpr int depth = 100000;
  std::vector<std::string> texts = {std::string(depth, '['), std::string(depth, '{'),
                                    std::string(depth, '('),
                                    std::string(depth, '{') + std::string(depth, '}')};
  std::string calls;
  for (int i = 0; i < depth; ++i) {
    calls += "f[";
  }
  // This builds the nested calls f[f[...]] closed by as many brackets.
  texts.push_back(calls + std::string(depth, ']'));
  std::string assignments;
  for (int i = 0; i < depth; ++i) {
    assignments += "{a:";
  }
  assignments += "1" + std::string(depth, '}');
  // This builds the lambdas each assigning a and nested to the full depth, with "1" at the centre.
  texts.push_back(assignments);

  // One analyzer is reused, so each text and language replaces the previous document under `uri`.
  Analyzer analyzer;
  for (const auto &text : texts) {
    for (const char *language : {"q", "k"}) {
      analyzer.analyze(uri, language, text);
      EXPECT_TRUE((analyzer.document(uri) != nullptr));
    }
  }
  // Every nested assignment is recorded.
  analyzer.analyze(uri, "q", assignments);
  // Each of the nested lambdas records its own a, so the count equals the depth.
  EXPECT_EQ(analyzer.document(uri)->definitions.at("a").size(), static_cast<size_t>(depth));
}

} // namespace
} // namespace tarvik
