#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/Lexer.h"

namespace tarvik::syntax {
namespace {

// The tokens of `text`, each written as its text, ";" included, with a mark for kinds that the
// case table must tell apart: "#" for a comment, "!" for a system command, "-" for an operator.
std::string tokens(std::string_view text) {
  std::string out;
  for (const LexToken &token : lex_q(text)) {
    if (!out.empty()) {
      out += ' ';
    }
    if (token.kind == LexKind::comment) {
      out += '#';
    } else if (token.kind == LexKind::system) {
      out += '!';
    } else if (token.kind == LexKind::op) {
      out += '-';
    }
    out += '[';
    out += token.text;
    out += ']';
  }
  return out;
}

TEST(Lexer, ReadsTokensAsQDoes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      // "-" and numbers: part of the number after white space, an operator or "(", subtraction
      // after a name, a literal or a closing bracket.
      {"x-1", "[x] -[-] [1]"},
      {"x -1", "[x] [-1]"},
      {"x - 1", "[x] -[-] [1]"},
      {"-1", "[-1]"},
      {"x*-1", "[x] -[*] [-1]"},
      {"(-.5)", "[(] [-.5] [)]"},
      {"exp[-.5*x]", "[exp] [[] [-.5] -[*] [x] []]"},
      {"f[x]-1", "[f] [[] [x] []] -[-] [1]"},
      {"\"a\"-1", "[\"a\"] -[-] [1]"},
      {"`a-1", "[`a] -[-] [1]"},
      {".z.p-0D00:01", "[.z.p] -[-] [0D00:01]"},
      {".z.p -0D00:01", "[.z.p] [-0D00:01]"},
      {"1D-00:00:01", "[1D] -[-] [00:00:01]"},
      {"x[2]-0x0b", "[x] [[] [2] []] -[-] [0x0b]"},
      {"x--1", "[x] -[-] [-1]"},
      {"x-y", "[x] -[-] [y]"},
      // Touching names and literals are one token.
      {"0wp", "[0wp]"},
      {"0w p", "[0w] [p]"},
      {"lasttime:0p^x", "[lasttime] -[:] [0p] -[^] [x]"},
      {"00:10:00t", "[00:10:00t]"},
      {"12:00:00.000t", "[12:00:00.000t]"},
      {"2020.01.01D12:30:00.123456789", "[2020.01.01D12:30:00.123456789]"},
      {"1e-5 .5e3 1.5e+5f", "[1e-5] [.5e3] [1.5e+5f]"},
      {"1 2 3", "[1] [2] [3]"},
      {"x0b absx", "[x0b] [absx]"},
      {"2_x", "[2] -[_] [x]"},
      {"x_y _x", "[x_y] -[_] [x]"},
      {"x..y", "[x] -[.] [.y]"},
      {".x.", "[.x] -[.]"},
      {"f . x", "[f] -[.] [x]"},
      {"a.b.c", "[a.b.c]"},
      // "/" starts a comment after white space or at a line start, and is an iterator elsewhere.
      {"+/x / sum", "-[+] -[/] [x] #[/ sum]"},
      {"x/ y", "[x] -[/] [y]"},
      {"/ all of it\nx", "#[/ all of it] [x]"},
      {"a\n/\nblock\n\\\nb", "[a] #[/\nblock\n\\] [b]"},
      {"a\n/\nunclosed", "[a] #[/\nunclosed]"},
      {"a\n\\\nb", "[a] #[\\\nb]"},
      {"\\d .ns\nf:1", "![\\d .ns] [f] -[:] [1]"},
      {"f\\:x f/:x f':x", "[f] -[\\:] [x] [f] -[/:] [x] [f] -[':] [x]"},
      // Operators with ":", symbols, strings.
      {"x+:1;y::2", "[x] -[+:] [1] [;] [y] -[::] [2]"},
      {"a<=b<>c", "[a] -[<=] [b] -[<>] [c]"},
      {"`a`b `c", "[`a] [`b] [`c]"},
      {"`:path/to/f.txt", "[`:path/to/f.txt]"},
      {"\"a\\\"b\" \"", "[\"a\\\"b\"] [\"]"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tokens(c.text), c.expected) << c.text;
  }
}

TEST(Lexer, SurvivesAnyBytes) {
  const std::string odd("x\0\xff\xc3(\x80;\"\\", 9);
  EXPECT_EQ(lex_q(odd).size(), 8u);
  const std::string deep(100000, '(');
  EXPECT_EQ(lex_q(deep).size(), 100000u);
  const std::string long_line = "x:" + std::string(200000, '1');
  EXPECT_EQ(lex_q(long_line).size(), 3u);
}

TEST(Lexer, SameTokensLeavesWhiteSpaceAndSeparatorsAside) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"f:{[x] x+1}", "f: {[x]\n  x + 1\n }", true},
      {"a;b", "a\nb", true},
      {"`a`b`c", "`a,`b,`c", true},
      {"`a`b", "`a `b", false},
      {"x-1", "x -1", false},
      {".z.p-0D00:01", ".z.p -0D00:01", false},
      {"exp[-.5*x]", "exp[- .5 * x]", false},
      {"0wp", "0w p", false},
      {"x[2]-0x0b", "x[2]-0 x0b", false},
      {"t*-.35+t", "t * -.35 + t", true},
      {"x/y", "x /y", false},
      {"f x / note", "f x  / note  ", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(same_q_tokens(c.a, c.b), c.same) << c.a << " | " << c.b;
  }
}

} // namespace
} // namespace tarvik::syntax
