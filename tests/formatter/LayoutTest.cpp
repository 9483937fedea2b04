// Golden tests: a source, a tab size, and the text after applying the formatter's edits.
#include <gtest/gtest.h>

#include <string>

#include "FormatCheck.h"

namespace tarvik {
namespace {

using format_check::format_text;
using format_check::token_difference;

struct Golden {
  const char *name;
  std::string source;
  uint64_t tab_size;
  std::string expected;
};

std::string repeat_join(const char *format, int count, const char *sep) {
  std::string out;
  char buf[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, format, i);
    if (i > 0) {
      out += sep;
    }
    out += buf;
  }
  return out;
}

void check(const std::vector<Golden> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = format_text(c.source, c.tab_size);
    EXPECT_EQ(run.formatted, c.expected);
    EXPECT_EQ(run.rejected, 0u) << "the layout had to be rejected";
    EXPECT_EQ(token_difference(c.source, run.formatted), "");
  }
}

TEST(FormatterLayout, ExpressionStatements) {
  const std::string prices = repeat_join("price%02d", 25, "+");
  const std::string numbers = repeat_join("%d", 40, " ");
  check({
      {"operators get spaces", "a+b\n", 2, "a + b;\n"},
      {"assignment spacing", "a :1\n", 2, "a: 1;\n"},
      {"compound assignment", "x+:1\n", 2, "x+: 1;\n"},
      {"number glued to a name keeps its minus", "x-1\n", 2, "x-1;\n"},
      {"negative number after a gap", "x -1\n", 2, "x -1;\n"},
      {"minus operator", "x - y\n", 2, "x - y;\n"},
      {"iterator stays on its verb", "x:+/[y]\n", 2, "x: +/[y];\n"},
      {"cast glues to its symbol", "x:`sym$y\n", 2, "x: `sym$y;\n"},
      {"keywords", "r:sum each x\n", 2, "r: sum each x;\n"},
      {"break before the item passing column 100", "total:" + prices + "\n", 2,
       "total: price00 + price01 + price02 + price03 + price04 + price05 + price06 + price07 + "
       "price08 +\n"
       "  price09 + price10 + price11 + price12 + price13 + price14 + price15 + price16 + price17 "
       "+ price18\n"
       "  + price19 + price20 + price21 + price22 + price23 + price24;\n"},
      {"never between constants of one kind", "v:" + numbers + "\n", 2, "v: " + numbers + ";\n"},
      {"never before an item wider than the line", "x:a,\"" + std::string(120, 's') + "\"\n", 2,
       "x: a , \"" + std::string(120, 's') + "\";\n"},
  });
}

TEST(FormatterLayout, Calls) {
  const std::string wide(100, 'v');
  check({
      {"four short arguments", "f[a;b;c;d]\n", 2, "f[a; b; c; d];\n"},
      {"five arguments are always multi-line", "f[1;2;3;4;5]\n", 2,
       "f[\n  1;\n  2;\n  3;\n  4;\n  5\n ];\n"},
      {"empty arguments", "f[]\n", 2, "f[];\n"},
      {"conditional with five parts", "r:$[a;b;c;d;e]\n", 2,
       "r: $[\n  a;\n    b;\n  c;\n    d;\n    e\n ];\n"},
      {"a cast that fits", "x:$[`int;y]\n", 2, "x: $[`int; y];\n"},
      {"a long cast uses the plain shape", "x:$[`float;" + wide + "]\n", 2,
       "x: $[\n  `float;\n  " + wide + "\n ];\n"},
      {"comment after an argument", "f[x; /c\n y]\n", 2, "f[\n  x; /c\n  y\n ];\n"},
      {"tab size 4", "f[1;2;3;4;5]\n", 4, "f[\n    1;\n    2;\n    3;\n    4;\n    5\n ];\n"},
  });
}

TEST(FormatterLayout, Functions) {
  check({
      {"one line with parameters", "f:{[x;y] x+y}\n", 2, "f: {[x; y] x + y };\n"},
      {"one line without parameters", "{x}\n", 2, "{ x };\n"},
      {"parameters only", "{[x]}\n", 2, "{[x] };\n"},
      {"empty body", "{}\n", 2, "{};\n"},
      // "{a;}" returns nothing while "{a}" returns a: the final ";" is kept.
      {"final semicolon on one line", "f:{a;}\n", 2, "f: { a; };\n"},
      {"final semicolon on many lines", "f:{a;b;c;}\n", 2, "f: {\n  a;\n  b;\n  c;\n };\n"},
      {"three statements are multi-line", "f:{a;b;c}\n", 2, "f: {\n  a;\n  b;\n  c\n };\n"},
      {"blank lines between statements survive", "f:{[x]\n  a:1;\n\n\n  b:2;\n  c:3}\n", 2,
       "f: {[x]\n  a: 1;\n\n\n  b: 2;\n  c: 3\n };\n"},
      {"comments stay where they belong", "f:{[x]\n  a:1; / one\n  / own line\n  b:2 / last\n  }\n",
       2, "f: {[x]\n  a: 1; / one\n  / own line\n  b: 2 / last\n };\n"},
      {"comment after the parameter list", "f:{[x] /c\n x+1}\n", 2, "f: {[x] /c\n  x + 1\n };\n"},
      {"tab size 0 means 2", "f:{a;b;c}\n", 0, "f: {\n  a;\n  b;\n  c\n };\n"},
      {"tab size 4", "f:{a;b;c}\n", 4, "f: {\n    a;\n    b;\n    c\n };\n"},
  });
}

TEST(FormatterLayout, ControlStatements) {
  check({
      {"body one per line", "if[a;b;c]\n", 2, "if[a;\n  b;\n  c\n ];\n"},
      {"loop", "while[i<10;i+:1]\n", 2, "while[i < 10;\n  i+: 1\n ];\n"},
      {"comment after the condition", "if[a; /c\n b]\n", 2, "if[a; /c\n  b\n ];\n"},
      // "if[a;]" would not parse: no ";" is added after a lone condition.
      {"only a condition", "if[a]\n", 2, "if[a\n ];\n"},
      {"empty condition is left as written", "if[;a]\n", 2, "if[;a]\n"},
      // A body holding a control statement cannot be laid out on one line.
      {"inside a function", "f:{if[x;:y];z}\n", 2, "f: {\n  if[x;\n    :y\n  ];\n  z\n };\n"},
  });
}

TEST(FormatterLayout, TopLevelSeparators) {
  check({
      {"two statements on one line", "a:1;b:2\n", 2, "a: 1;\nb: 2;\n"},
      {"the line break replaces the blanks after the semicolon", "a:1; \t b:2\n", 2,
       "a: 1;\nb: 2;\n"},
      {"comment after the semicolon", "a:1; /c\nb:2\n", 2, "a: 1; /c\nb: 2;\n"},
      // At the start of a line "/" would begin a comment and "\\" a system command.
      {"a statement starting with / or \\ stays behind its semicolon", "e:f;/ g\nh:f; \\ g\n", 2,
       "e: f;/ g;\nh: f; \\ g;\n"},
      {"line ending in a comment", "a:1 /c\nb:2\n", 2, "a: 1 /c\nb: 2;\n"},
      {"no final line break", "a:1", 2, "a: 1"},
      {"system commands are not statements to end", "\\l file.q\na:1\n", 2, "\\l file.q\na: 1;\n"},
      {"ignore directive",
       "x:1 /tarvik-ignore-formatter\na:1+2\n/ tarvik-ignore-formatter here\nb:1+2\n", 2,
       "x: 1 /tarvik-ignore-formatter\na: 1 + 2;\n/ tarvik-ignore-formatter here\nb:1+2;\n"},
      {"namespaces are left alone", "\\d .foo\na:1+2\n\\d .\nb:1+2\n", 2,
       "\\d .foo\na:1+2\n\\d .\nb: 1 + 2;\n"},
      // A damaged statement gets no ";": the parser's recovery could take it in.
      {"damaged statements keep their text", "a:{1;)2}\nb:1+2\n", 2, "a: {1;)2}\nb: 1 + 2;\n"},
  });
}

TEST(FormatterLayout, ListsTablesDictionaries) {
  const std::string long_list = "(" + repeat_join("%d", 40, ";") + ")";
  std::string long_list_out = "(\n";
  for (int i = 0; i < 40; ++i) {
    long_list_out += "  " + std::to_string(i) + (i < 39 ? ";\n" : "\n");
  }
  long_list_out += " )";
  const std::string key = "`alpha`beta`gamma`delta`epsilon";
  std::string hundreds;
  for (int i = 101; i <= 130; ++i) {
    hundreds += (i > 101 ? " " : "") + std::to_string(i);
  }
  const std::string far(67, 'n');
  check({
      {"list that fits", "x:(1;2 3;`a)\n", 2, "x: (1; 2 3; `a);\n"},
      {"long list is one item per line", "x:" + long_list + "\n", 2, "x: " + long_list_out + ";\n"},
      {"matrix columns line up", "m:((1;22;333); / first\n  (4444;5;66);\n  (7;888;9999))\n", 2,
       "m: (\n  (1   ; 22 ; 333 ); / first\n  (4444; 5  ; 66  );\n  (7   ; 888; 9999)\n );\n"},
      {"rows that are not single lists", "m:((1;2) 3; / c\n (4;5))\n", 2,
       "m: (\n  (1; 2) 3; / c\n  (4; 5)\n );\n"},
      {"table that fits", "t:([] a:1 2; b:`x`y)\n", 2, "t: ([]a: 1 2; b: `x`y);\n"},
      {"keyed table", "t:([k:1] v:2)\n", 2, "t: ([k: 1]v: 2);\n"},
      {"table with a comment", "t:([] a:1 2; / first\n  b:`x`y)\n", 2,
       "t: ([]\n  a: 1 2; / first\n  b: `x`y\n );\n"},
      {"dictionary that fits", "d:`a`b!1 2\n", 2, "d: `a`b!1 2;\n"},
      {"long dictionary breaks after the bang", "d:" + key + "!" + hundreds + "\n", 2,
       "d: " + key + "!\n  " + hundreds + ";\n"},
      {"dictionary far right moves to the next line", far + ":`alpha`beta`gamma!1 2 3 4 5 6 7 8\n",
       2, far + ": \n  `alpha`beta`gamma!1 2 3 4 5 6 7 8;\n"},
  });
}

// Shapes of real code bases: empty places, blocks, indexed literals, embedded code.
TEST(FormatterLayout, RealCodeShapes) {
  check({
      {"empty list places get no space", "x:(a;;b)\ny:(;b)\nz:(a;)\n", 2,
       "x: (a;; b);\ny: (; b);\nz: (a;);\n"},
      {"dictionary mark with nothing after it", "f[x!]\ng:{x!}\n", 2, "f[x!];\ng: { x! };\n"},
      {"block in a conditional", "r:$[c;[a:1;b:2];d]\n", 2, "r: $[c; [a:1;b:2]; d];\n"},
      {"block starting a statement", "[n]_x\n", 2, "[n] _ x;\n"},
      {"dictionary mark after a line break", "a:$ 0w\n !\n", 2, "a: $0w!;\n"},
      {"a line starting with a backslash is a command to q: no ';'", "\\ -1\nb:1\n", 2,
       "\\ -1\nb: 1;\n"},
      {"tables with ';' after the key bracket", "t:([k:`$()]; v:())\nu:([]; a:1 2)\n", 2,
       "t: ([k: `$()]; v: ());\nu: ([]; a: 1 2);\n"},
      {"indexed literals", "a:\"abc\"[0]\nb:1 2 3[i]\nc:`a`b[0]\n", 2,
       "a: \"abc\"[0];\nb: 1 2 3[i];\nc: `a`b[0];\n"},
      {"embedded code is copied", "a:1+2\nk)b:{x+y}\n  / more\np)import os\nc:1+2\n", 2,
       "a: 1 + 2;\nk)b:{x+y}\n  / more\np)import os\nc: 1 + 2;\n"},
      {"system command with a continuation line", "\\t x:1\n  +2\na:1+2\n", 2,
       "\\t x:1\n  +2\na: 1 + 2;\n"},
      {"control form followed by more terms", "f:{if[a;b]\n c}\n", 2, "f: {if[a;b]\n c};\n"},
      {"final semicolon in a control form", "if[a;b;]\n", 2, "if[a;b;];\n"},
      {"table column without a name", "t:([] a:1; til 2)\n", 2, "t: ([]a: 1; til 2);\n"},
      {"open namespace is left alone", "\\d .lib\nf:{x+1}\ng:1+2\n", 2,
       "\\d .lib\nf:{x+1}\ng:1+2\n"},
  });
}

TEST(FormatterLayout, SymbolReflow) {
  const std::string syms = repeat_join("`sym%02d", 30, "");
  check({
      {"long symbol list is packed", "syms:" + syms + "\n", 2,
       "syms: " + repeat_join("`sym%02d", 15, "") + ",\n  " +
           repeat_join("`sym%02d", 30, "").substr(15 * 6) + ";\n"},
      {"not when more code follows", "syms:" + syms + ",x\n", 2, "syms: " + syms + "\n  , x;\n"},
      {"not inside a query", "select from t where s in " + syms + "\n", 2,
       "select\n  from t\n  where\n    s in " + syms + ";\n"},
      {"comma-joined symbols keep their commas", "x:`a,`b,`c\n", 2, "x: `a,`b,`c;\n"},
  });
}

TEST(FormatterLayout, Queries) {
  const std::string name(67, 'q');
  check({
      {"one line", "select a,b by c from t where d>1\n", 2,
       "select a, b by c from t where d > 1;\n"},
      {"past column 66 the query moves down whole", name + ":select avg price by sym from trade\n",
       2, name + ": \n  select avg price by sym from trade;\n"},
      {"phases on their own lines",
       "r:select open:first price,high:max price,low:min price,close:last price,volume:sum size "
       "by sym from trade where date=2024.01.02,sym in syms\n",
       2,
       "r: select open: first price, high: max price, low: min price, close: last price, volume: "
       "sum size\n  by sym\n  from trade\n  where date = 2024.01.02, sym in syms;\n"},
      {"columns on their own lines",
       "r:select open:first price,high:max price,low:min price,close:last price,volume:sum "
       "size,trades:count i,avgsize:avg size by sym from trade\n",
       2,
       "r: select\n    open: first price,\n    high: max price,\n    low: min price,\n    close: "
       "last price,\n    volume: sum size,\n    trades: count i,\n    avgsize: avg size\n  by "
       "sym\n  from trade;\n"},
      {"nested query", "select from select from t\n", 2, "select from select from t;\n"},
  });
}

} // namespace
} // namespace tarvik

namespace tarvik {
namespace {

struct OptionGolden {
  const char *name;
  std::string source;
  uint64_t tab_size;
  FormatOptions options;
  std::string expected;
};

TEST(FormatterLayout, Options) {
  FormatOptions namespaces;
  namespaces.namespaces = true;
  const OptionGolden cases[] = {
      {"indentation width when the client sends no tab size",
       "f:{a;b;c}\n",
       0,
       {.indent_width = 4},
       "f: {\n    a;\n    b;\n    c\n };\n"},
      {"the client's tab size wins",
       "f:{a;b;c}\n",
       3,
       {.indent_width = 4},
       "f: {\n   a;\n   b;\n   c\n };\n"},
      {"a narrower line",
       "x:(alpha;beta;gamma;delta;eps)\n",
       2,
       {.max_width = 30},
       "x: (\n  alpha;\n  beta;\n  gamma;\n  delta;\n  eps\n );\n"},
      {"one more byte and it fits",
       "x:(alpha;beta;gamma;delta;eps)\n",
       2,
       {.max_width = 36},
       "x: (alpha; beta; gamma; delta; eps);\n"},
      {"namespace blocks on request", "\\d .foo\na:1+2;  b:3\nf:{x}\n\\d .\nc:4\n", 2, namespaces,
       "\\d .foo\na: 1 + 2;\nb: 3;\nf: { x };\n\\d .\nc: 4;\n"},
      {"the ignore directive holds inside a block",
       "\\d .foo\n/ tarvik-ignore-formatter\na:1+2\nb:1+2\n\\d .\n", 2, namespaces,
       "\\d .foo\n/ tarvik-ignore-formatter\na:1+2;\nb: 1 + 2;\n\\d .\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto run = format_check::format_with(c.source, c.tab_size, c.options);
    EXPECT_EQ(run.formatted, c.expected);
    EXPECT_EQ(format_check::format_with(run.formatted, c.tab_size, c.options).formatted,
              run.formatted);
  }
}

// The one-line layouts are chosen on the width of the laid-out line, not on a guess from the
// source: dense source that fits when guessed but not once spaced out takes several lines, and
// the result formats to itself.
TEST(FormatterLayout, WidthOfTheLaidOutLine) {
  const std::string sum = repeat_join("v%02d", 17, "+");    // 67 bytes, 99 laid out
  const std::string args = repeat_join("arg%02d", 15, ";"); // 89 bytes, 103 laid out
  std::string arg_lines;
  for (int i = 0; i < 15; ++i) {
    arg_lines +=
        "  arg" + std::string(i < 10 ? "0" : "") + std::to_string(i) + (i < 14 ? ";\n" : "\n");
  }
  check({
      {"function body", "r:{" + sum + "}\n", 2,
       "r: {\n  " + repeat_join("v%02d", 16, " + ") + " +\n    v16\n };\n"},
      {"list", "x:(" + args + ")\n", 2, "x: (\n" + arg_lines + " );\n"},
  });
}

} // namespace
} // namespace tarvik
