// The top-level pass (exact edits), positions, token preservation over a corpus of q files,
// deep nesting and k trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FormatCheck.h"
#include "formatter/Layout.h"
#include "syntax/Lexer.h"
#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

using format_check::format_text;
using format_check::parse;
using format_check::token_difference;

lsp::TextEdit edit(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2, std::string text) {
  return {{{l1, c1}, {l2, c2}}, std::move(text)};
}

std::vector<lsp::TextEdit> edits_of(std::string_view source, uint64_t tab_size = 2) {
  return format_text(source, tab_size).edits;
}

TEST(FormatterDocument, OneReplacementPerStatementAndSeparatorInsertions) {
  EXPECT_EQ(edits_of("a:1\nb:2\n"), (std::vector<lsp::TextEdit>{
                                        edit(0, 0, 0, 3, "a: 1"),
                                        edit(0, 3, 0, 3, ";"),
                                        edit(1, 0, 1, 3, "b: 2"),
                                        edit(1, 3, 1, 3, ";"),
                                    }));
  // An explicit ";" before a statement on the same line becomes ";\n"; unchanged statements
  // still get their edit.
  EXPECT_EQ(edits_of("a;b"), (std::vector<lsp::TextEdit>{
                                 edit(0, 0, 0, 1, "a"),
                                 edit(0, 1, 0, 2, ";\n"),
                                 edit(0, 2, 0, 3, "b"),
                             }));
}

TEST(FormatterDocument, PositionsCountUtf16Units) {
  // U+1F600 takes four bytes and two UTF-16 units.
  const std::string source = "s:\"\xF0\x9F\x98\x80\";a:1+2\n";
  EXPECT_EQ(edits_of(source), (std::vector<lsp::TextEdit>{
                                  edit(0, 0, 0, 6, "s: \"\xF0\x9F\x98\x80\""),
                                  edit(0, 6, 0, 7, ";\n"),
                                  edit(0, 7, 0, 12, "a: 1 + 2"),
                                  edit(0, 12, 0, 12, ";"),
                              }));
}

TEST(FormatterDocument, NothingToDo) {
  EXPECT_TRUE(edits_of("\\l file.q\n").empty());
  EXPECT_TRUE(edits_of("/ only a comment\n").empty());
  EXPECT_TRUE(edits_of("").empty());
  Formatter formatter("", 2);
  EXPECT_TRUE(formatter.format_document(nullptr).empty());
}

// A cancelled layout stops and gives no edits (its partial work is never applied), including a
// damaged document's, whose edits are otherwise checked by parsing the result again.
TEST(FormatterDocument, CancelledLayoutGivesNoEdits) {
  CancellationSource cancellation;
  cancellation.cancel();
  for (std::string_view source : {"a:1\nb:2\n", "a:1\nb:(2\n"}) {
    FormatOptions options;
    ASSERT_FALSE(format_check::format_with(source, 2, options).edits.empty()) << source;
    options.cancel = cancellation.token();
    EXPECT_TRUE(format_check::format_with(source, 2, options).edits.empty()) << source;
  }
}

TEST(FormatterDocument, Helpers) {
  const std::string source = "f[alpha;  beta gamma]";
  auto tree = parse(source);
  TSNode call = ts_node_named_child(ts_node_named_child(ts_tree_root_node(tree.get()), 0), 0);
  ASSERT_STREQ(ts_node_type(call), "call");
  Formatter f(source, 3);
  // Widths are those of the one-line layout, "f[alpha; beta gamma]", wherever it starts.
  EXPECT_EQ(f.one_line_width(call), 20u);
  EXPECT_EQ(f.one_line_width(ts_node_named_child(call, 0)), 1u);
  EXPECT_FALSE(f.contains_comment(call));
  EXPECT_EQ(f.closing_indent(), " ");
  EXPECT_EQ(f.indent_string(1), "   ");
  {
    layout::ChildPosition position(f, 2, 95, 1);
    EXPECT_EQ(f.closing_indent(), "      ");
    EXPECT_EQ(f.indent_string(2), std::string(12, ' '));
    // 100 - 95 - 1 bytes are left: too few for the call.
    EXPECT_EQ(f.room_at(95), 4u);
    EXPECT_EQ(f.one_line(call), std::nullopt);
    EXPECT_EQ(f.one_line_width(call), 20u);
  }
  EXPECT_EQ(f.one_line(call), "f[alpha; beta gamma]");
  Formatter narrow(source, 0, {.max_width = 19, .indent_width = 5});
  EXPECT_EQ(narrow.indent_string(1), std::string(5, ' '));
  EXPECT_EQ(narrow.one_line_width(call), std::nullopt);
}

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(
           std::filesystem::path(TARVIK_SOURCE_DIR) / "tests/formatter/corpus")) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Formatting keeps every token of the corpus: the layout rules on their own (no statement check)
// already do, so the check never has to step in; the result formats to itself again.
TEST(FormatterTokens, CorpusKeepsEveryToken) {
  const auto files = corpus_files();
  ASSERT_GE(files.size(), 5u);
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string source = read_file(file);
    for (uint64_t tab : {0, 2, 4}) {
      auto raw = format_text(source, tab, /*verify=*/false);
      EXPECT_EQ(token_difference(source, raw.formatted), "") << raw.formatted;
      auto checked = format_text(source, tab);
      EXPECT_EQ(checked.rejected, 0u);
      EXPECT_EQ(checked.formatted, raw.formatted);
      auto again = format_text(checked.formatted, tab);
      EXPECT_EQ(token_difference(checked.formatted, again.formatted), "");
    }
  }
}

// The grammar's corpus of real-code shapes (open namespaces, bracket blocks, empty places,
// embedded code, CR LF and tabs): formatting keeps every token and adds no syntax error.
TEST(FormatterTokens, RealCodeShapesKeepTokensAndParse) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(
           std::filesystem::path(TARVIK_SOURCE_DIR) / "tests/grammar/realistic")) {
    if (entry.path().extension() == ".q") {
      files.push_back(entry.path());
    }
  }
  ASSERT_FALSE(files.empty());
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string source = read_file(file);
    auto raw = format_text(source, 2, /*verify=*/false);
    EXPECT_EQ(token_difference(source, raw.formatted), "") << raw.formatted;
    EXPECT_TRUE(syntax::same_q_tokens(source, raw.formatted)) << raw.formatted;
    auto tree = parse(raw.formatted);
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree.get()))) << raw.formatted;
    EXPECT_EQ(format_text(source, 2).rejected, 0u);
  }
}

// Where q reads white space as meaning (a "-" before a number, touching names and literals),
// the layout itself keeps the text as written, so the guard never has to step in.
TEST(FormatterTokens, TouchingTokensStayTouching) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a:.z.p-0D00:01", "a: .z.p-0D00:01"},
      {"b:nextroll-00:01+x", "b: nextroll-00:01 + x"},
      {"c:1D-00:00:01", "c: 1D-00:00:01"},
      {"d:exp[-.5*x*x]", "d: exp[-.5 * x * x]"},
      {"e:t*-.356563782+t", "e: t * -.356563782 + t"},
      {"f:0wp", "f: 0wp"},
      {"g:0p^exec last at from t", "g: 0p^exec last at from t"},
      {"h:00:10:00t", "h: 00:10:00t"},
      {"i:x[2]-0x0b", "i: x[2]-0x0b"},
      {"j:x-1", "j: x-1"},
      {"k:x -1", "k: x -1"},
      {"l:x-.5", "l: x-.5"},
      {"m:x -.5", "m: x -.5"},
      {"n:x- .5", "n: x - .5"},
      {"o:f[x]-1", "o: f[x]-1"},
      {"p:1b0", "p: 1b0"},
      {"r:t-1!x", "r: t-1! x"},
      {"s:00:10:00t ! : .lib.g", "s: 00:10:00t! : .lib.g"}, // not "!:"
  };
  for (const Case &c : cases) {
    const std::string source = std::string(c.source) + "\n";
    auto raw = format_text(source, 2, /*verify=*/false);
    EXPECT_EQ(raw.formatted, std::string(c.expected) + ";\n") << c.source;
    EXPECT_TRUE(syntax::same_q_tokens(source, raw.formatted)) << c.source;
    auto checked = format_text(source, 2);
    EXPECT_EQ(checked.formatted, raw.formatted) << c.source;
    EXPECT_EQ(checked.rejected, 0u) << c.source;
  }
}

TEST(FormatterTokens, CorpusIsReallyReformatted) {
  // Guards the corpus test against passing because nothing changed.
  const std::string source =
      read_file(std::filesystem::path(TARVIK_SOURCE_DIR) / "tests/formatter/corpus/analytics.q");
  auto run = format_text(source);
  EXPECT_NE(run.formatted, source);
  EXPECT_NE(run.formatted.find("bars: {[t; n]\n  select open: first price, high: max price,"),
            std::string::npos)
      << run.formatted;
}

// Layouts that would change a token are caught by the statement check and left as written.
TEST(FormatterTokens, CheckRejectsLayoutsThatChangeTokens) {
  // "-1!" after glueing is an internal function; a "/" after a space is a comment.
  for (const char *source : {"d:-1 ! 2\n", "x:(1;/)\n"}) {
    SCOPED_TRACE(source);
    auto raw = format_text(source, 2, /*verify=*/false);
    auto checked = format_text(source, 2);
    EXPECT_EQ(token_difference(source, checked.formatted), "");
    if (!token_difference(source, raw.formatted).empty()) {
      EXPECT_GE(checked.rejected, 1u);
    }
  }
}

// Found by fuzzing: a statement cut short after a comment (the ";" would have joined the
// comment), recovery after a stray "}" that an inserted ";" would have changed, a body with a
// token the parser made up («;;» read as a missing ":»), whose layout moved on every run, and a
// copied statement ending in an empty dictionary value, which took one more blank every run, and
// a statement right behind a control statement, which got its ";" on one run and its line on the
// next, and damaged text starting on the line of an inserted ";", which got a line break on the
// second run, and a statement right behind a control statement the parser gave up on, whose ";"
// made the parser take the control statement and lay it out on the next run, and a copied
// dictionary ending in a missing value in a body laid out over several lines, which took one more
// line break every run.
TEST(FormatterTokens, DamagedDocumentsKeepTheirTokens) {
  using namespace std::string_literals;
  for (const std::string &source : {
           "g:{[x] / after the parameters\n"s,
           "var*m:mean x}\n\\d .\n.util.upper:{upper x}\n.stats.sd:{sqrt var x}\n"s,
           "a:enlist[`x1.5 2.5;size:1 2)\nk:([sym:`a`b] px:1 2)\ndo[3;show x]\n"s,
           "ok:1+2\nl:(1;)\nalsoOk:f[1;2]\nbad:{a;;bn 0}\n}"s,
           "f:{x\0mean !}\n"s,
           "if[not `bars in key `.;`missi]dg\nx:1\n"s,
           "a:b\\x \n). \n"s,
           "if[a;b]c\nx:1"s,
           "{m\n\x01!}"s,
       }) {
    SCOPED_TRACE(source);
    for (uint64_t tab_size : {2, 7}) {
      auto run = format_text(source, tab_size);
      EXPECT_EQ(token_difference(source, run.formatted), "") << run.formatted;
      EXPECT_EQ(format_text(run.formatted, tab_size).formatted, run.formatted);
    }
  }
  // In k, a statement that starts with a missing name («} :») took one more blank every run, as
  // did one whose missing name went behind a line break once a long line was broken there, and a
  // statement right behind a broken system command took a ";" that moved the damage.
  for (const std::string &k_source :
       {"f:{x@+\x01"
        "Bg\ny}:\x10\x10{il\n"s,
        "f:{x+}:"s + std::string(95, '\x01') + "{i", "\n\\\0d.\n\x02"s}) {
    SCOPED_TRACE(k_source);
    auto run = format_text(k_source, 4, true, tree_sitter_k());
    EXPECT_EQ(token_difference(k_source, run.formatted, tree_sitter_k()), "") << run.formatted;
    EXPECT_EQ(format_text(run.formatted, 4, true, tree_sitter_k()).formatted, run.formatted);
  }
}

// Text the parser's recovery reaches into is left as written: a statement on the line of damaged
// text, with no ";" written between them, gets no ";" and no line break, and is not laid out; a
// damaged statement whose layout would move the damage (the body «{+ [!}b!}» laid out ends at
// its first "}" and leaves the second one stray) is left as written too. Clean statements around
// them are formatted.
TEST(FormatterTokens, DamagedTextStaysAsWritten) {
  for (auto [source, expected] : {
           std::pair{"if[a;b]c\nx:1\n", "if[a;b]c\nx: 1;\n"},
           {"a:1+2\nif[a;b]c; y:2\nx:1\n", "a: 1 + 2;\nif[a;b]c; y: 2;\nx: 1;\n"},
           {"x:1+2\n}c d\ny:3\n", "x: 1 + 2;\n}c d\ny: 3;\n"},
           {"a:1+2\nf:{+ [!}b!}+1\n", "a: 1 + 2;\nf:{+ [!}b!}+1\n"},
       }) {
    SCOPED_TRACE(source);
    auto run = format_text(source);
    EXPECT_EQ(run.formatted, expected);
    EXPECT_EQ(format_text(run.formatted).formatted, run.formatted);
  }
}

// Statements before the first damaged one are formatted, the damaged rest stays as written (no
// ";" is added after a damaged statement), and a second run changes nothing.
TEST(FormatterTokens, StatementsBeforeTheDamageAreFormatted) {
  const std::string source = "a:1+2\nb:{[x]\n  c:x+1;\n";
  auto run = format_text(source);
  EXPECT_EQ(run.formatted, "a: 1 + 2;\nb:{[x]\n  c:x+1;\n");
  EXPECT_EQ(format_text(run.formatted).formatted, run.formatted);
}

std::string nested(const std::string &open, const std::string &inner, const std::string &close,
                   size_t depth) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) {
    s += open;
  }
  s += inner;
  for (size_t i = 0; i < depth; ++i) {
    s += close;
  }
  return s;
}

TEST(FormatterDepth, VeryDeepStatementsAreCopied) {
  for (auto [open, close] : {std::pair{"(", ")"}, {"f[", "]"}, {"{", "}"}}) {
    SCOPED_TRACE(open);
    const std::string statement = "x:" + nested(open, "1", close, 100000);
    auto run = format_text(statement + "\ny:1+2\n");
    EXPECT_EQ(run.too_deep, 1u);
    EXPECT_EQ(run.formatted, statement + ";\ny: 1 + 2;\n");
  }
}

TEST(FormatterDepth, DeepestLaidOutStatementFitsASmallStack) {
  // Just under the depth limit the rules recurse all the way down; on a 1 MiB stack (an eighth
  // of the usual thread stack) that must not overflow, whatever construct is nested.
  // AddressSanitizer pads every frame several times over, so instrumented builds get 4 MiB.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kStack = 4 << 20;
#else
  constexpr size_t kStack = 1 << 20;
#endif
  struct Shape {
    const char *open;
    const char *inner;
    const char *close;
  };
  for (const Shape &shape :
       {Shape{"f[", "1", "]"}, Shape{"(", "1;2", ")"}, Shape{"{a;", "b", "}"},
        Shape{"$[a;b;", "c", "]"}, Shape{"([]a:", "1", ")"}, Shape{"if[a;", "b", "]"}}) {
    SCOPED_TRACE(shape.open);
    // The deepest nesting still laid out (depth only grows with the nesting).
    auto statement = [&](size_t levels) {
      return "x:" + nested(shape.open, shape.inner, shape.close, levels) + "\n";
    };
    size_t lo = 1;
    size_t hi = 1000;
    ASSERT_GT(format_text(statement(hi)).too_deep, 0u);
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      (format_text(statement(mid)).too_deep > 0 ? hi : lo) = mid;
    }
    const std::string source = statement(lo);
    ASSERT_EQ(format_text(source).too_deep, 0u);
    struct Job {
      const std::string *source;
      format_check::Run run;
    } job{&source, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *p) -> void * {
                    auto *j = static_cast<Job *>(p);
                    j->run = format_text(*j->source);
                    return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.run.too_deep, 0u);
    EXPECT_NE(job.run.formatted, source);
    EXPECT_EQ(token_difference(source, job.run.formatted), "");
  }
}

TEST(FormatterK, KTreesKeepTheirText) {
  const TSLanguage *k = tree_sitter_k();
  ASSERT_NE(k, nullptr);
  struct Case {
    const char *source;
    const char *expected;
  };
  const Case cases[] = {
      // The dictionary's "!" is anonymous in k: copied rather than dropped.
      {"d:x!y\n", "d: x!y;\n"},
      {"d:`a`b!(1;2)\n", "d: `a`b!(1;2);\n"},
      // "/" is an operator in k; a space before it would start a comment.
      {"r:x/y\n", "r: x/ y;\n"},
      {"f:{[x;y] x+y}\n", "f: {[x; y] x + y };\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source);
    auto run = format_text(c.source, 2, true, k);
    EXPECT_EQ(run.formatted, c.expected);
    EXPECT_EQ(token_difference(c.source, run.formatted, k), "");
  }
}

TEST(FormatterText, TextThatIsNotUtf8IsLeftAlone) {
  // Positions cannot be counted in UTF-16 units there, and no byte may be lost.
  EXPECT_TRUE(edits_of("a:\"\xFF\xFE\"\nb:1+2\n").empty());
  EXPECT_TRUE(edits_of("b:1+2\n\xC0\xA4\n").empty());
}

} // namespace
} // namespace tarvik
