// Diagnostics of single documents: the linter rules and the function-scope checks, each case a
// small source with the complete list it must produce (range, severity, source, message, tags).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

namespace tarvik {
namespace {

using testing_support::describe;

// One expected outcome: a source and the complete, ordered list of described diagnostics it must
// yield. The language defaults to "q" and is set to "k" in the k cases. As the expected strings
// show, each reads start and end as line:column, then a severity letter (E, W, H), then the
// source, with "-" where the diagnostic has none, then the message and any tags.
struct Case {
  const char *name;
  std::string source;
  std::vector<std::string> expected;
  const char *language = "q";
};

// Each case gets a fresh Analyzer, so globals defined by one case can never satisfy or hide a name
// check in another. Every case is analysed at the same URI, and only the language argument tells q
// from k.
void expect_cases(const std::vector<Case> &cases) {
  for (const auto &c : cases) {
    Analyzer analyzer;
    auto diagnostics = analyzer.analyze("file:///test.q", c.language, c.source);
    // The whole vector is compared, so a missing, extra or reordered diagnostic fails the case.
    // The name and source are printed to show which case broke.
    EXPECT_EQ(describe(diagnostics), c.expected) << c.name << "\nsource:\n" << c.source;
  }
}

const std::string long_comment_tail(97, 'a');

// The two stray-parenthesis cases mark a boundary: an error of 99 bytes is reported over its full
// range, while one of 100 bytes collapses to a zero-width range at its start, 0:0-0:0. The message
// still carries the whole text.
TEST(Linter, SyntaxErrors) {
  // The invalid UTF-8 case yields two errors whose message text is empty, yet each covers both
  // bytes, 0:0-0:2.
  expect_cases({
      {"select without from", "select a", {"0:0-0:8 E tarvik Missing \"from\""}},
      {"exec without from", "exec a", {"0:0-0:6 E tarvik Missing \"from\""}},
      {"update without from", "update a", {"0:0-0:8 E tarvik Missing \"from\""}},
      {"keyword without its space", "delete", {"0:0-0:6 E tarvik Unexpected use of delete"}},
      {"stray token", ")", {"0:0-0:1 E tarvik Unexpected use of )"}},
      // A document of stray closing parentheses is one error over the whole text.
      {"99-byte error keeps its range",
       std::string(99, ')'),
       {"0:0-0:99 E tarvik Unexpected use of " + std::string(99, ')')}},
      {"100-byte error is reported at its start",
       std::string(100, ')'),
       {"0:0-0:0 E tarvik Unexpected use of " + std::string(100, ')')}},
      {"invalid UTF-8 counts as empty text",
       "\xff\xfe",
       {"0:0-0:2 E tarvik Unexpected use of ", "0:0-0:2 E tarvik Unexpected use of "}},
      {"missing token", "f[1", {"0:3-0:3 W tarvik Statement expected"}},
      {"an error between two statements", "a:1;)b:2", {"0:4-0:5 E tarvik Unexpected use of )"}},
      // Empty statements, empty texts and texts of comments are valid scripts.
      {"empty statement", "a:1;;b:2", {}},
      {"empty text", "", {}},
      {"only comments", "/ " + long_comment_tail + "\n/\nblock\n\\\n", {}},
      {"a namespace left empty", "\\d .ns", {}},
      {"the root namespace when none is open", "\\d .\na:1;", {}},
  });
}

// Every rule names itself with its code, whichever of its messages it gives. These are the
// examples README.md lists.
TEST(Linter, EachRuleHasItsCode) {
  // Only the rule code is checked here, not the message, so each source needs only to trigger its
  // rule.
  struct CodeCase {
    std::string code;
    std::string source;
  };
  const std::vector<CodeCase> cases = {
      {"syntax-error", "select sum size by sym"}, {"syntax-error", "a:1)"},
      {"missing-token", "count[1 2 3"},           {"missing-semicolon", "a:1\nb:2"},
      {"unreachable-code", "f:{:x; x+1}"},        {"dict-length-mismatch", "`a`b`c!1 2"},
      {"undefined-name", "f:{x+nowhere}"},        {"unused-parameter", "f:{[a;b] a}"},
      {"unused-local", "f:{t:til 10; x}"},
  };
  for (const auto &c : cases) {
    Analyzer analyzer;
    const auto diagnostics = analyzer.analyze("file:///test.q", "q", c.source);
    // Without this assertion, a source that produced nothing would pass the loop below without
    // checking anything.
    ASSERT_FALSE(diagnostics.empty()) << c.source;
    // Every diagnostic of a source must carry the one expected code. Each source must therefore
    // trigger no other rule; "a:1\nb:2", for example, gives only the missing-semicolon hint.
    for (const auto &diagnostic : diagnostics) {
      EXPECT_EQ(diagnostic.code, c.code) << c.source << ": " << diagnostic.message;
    }
  }
}

// The hint is zero-width at the end of the statement before the line break: in "a:1\nb:2" it sits
// at 0:3. A final line break with nothing after it still counts, while a written semicolon, a
// system command line or a trailing comment does not need one.
TEST(Linter, MissingSemicolon) {
  expect_cases({
      {"line break between statements", "a:1\nb:2", {"0:3-0:3 H - Missing a semicolon"}},
      {"written semicolon", "a:1;b:2", {}},
      {"after a system command", "\\l foo.q\na:1", {}},
      {"after a trailing comment", "a:1 / c\nb:2", {}},
      // Inside the block the line breaks are ordinary separators; after its end none is needed.
      {"namespace block", "\\d .util\nf:1\n\\d .\nh:3", {"1:3-1:3 H - Missing a semicolon"}},
      {"final line break", "a:1\n", {"0:3-0:3 H - Missing a semicolon"}},
  });
}

// The unreachable range runs from the first statement after the return to the end of the last one.
// In "f:{:x; 1; 2}" the "1" starts at column 7 and the "2" ends at column 11, giving 0:7-0:11,
// always with tags=1.
TEST(Linter, UnreachableCode) {
  expect_cases({
      {"statements after a return",
       "f:{:x; 1; 2}",
       {"0:7-0:11 - - Unreachable code detected tags=1"}},
      {"return as the last statement", "f:{:x}", {}},
      {"return as a call argument", "f:{x[:x;1]; x}", {}},
      {"exit inside a function",
       "f:{exit 0; 1}",
       {"0:11-0:12 - - Unreachable code detected tags=1"}},
      {"exit at top level skips one separator and ends at the last child",
       "exit 0\na:1\n",
       {"1:0-1:3 - - Unreachable code detected tags=1", "0:6-0:6 H - Missing a semicolon",
        "1:3-1:3 H - Missing a semicolon"}},
      // Only a return is a direct child of the arguments; an exit there sits in an expression.
      {"exit as an argument",
       "f[exit;1]\n",
       {"0:7-0:8 - - Unreachable code detected tags=1", "0:9-0:9 H - Missing a semicolon"}},
      // The scope checks of the body come first: y is assigned in the body and never read.
      {"the example with an assignment after the return",
       "f:{:x; y:1; z}",
       {"0:7-0:8 E tarvik 'y' is defined but never used.",
        "0:7-0:13 - - Unreachable code detected tags=1"}},
  });
}

// A comment is not code: the rule looks past comments for the statement after the return and
// for the last one.
TEST(Linter, UnreachableCodeLooksPastComments) {
  // Comments after a return, or after a top-level exit, produce no unreachable range. When real
  // statements follow, the range ends at the last statement and leaves the trailing comment lines
  // out.
  expect_cases({
      {"comment after the separator", "f:{:x; / done\n }", {}},
      {"comment on the return's line", "f:{:x / done\n }", {}},
      {"comment after a return in a control form",
       "f:{if[x; : (::)   // already done\n   ]; x}",
       {}},
      {"comment lines after exit at top level", "exit 0;\n/ bye\n/ really\n", {}},
      {"statements after the return, comments aside",
       "f:{:x; / why\n  x; 1 / last\n  / trailing\n }",
       {"1:2-1:6 - - Unreachable code detected tags=1"}},
  });
}

// Mismatches cover the whole key!value expression and count atoms on both sides. Literal vectors,
// symbol lists and parenthesised lists of several items have a length; a name, call, atom, cast,
// take, empty list or further application does not, and yields nothing.
TEST(Linter, DictionaryLengths) {
  // In k, each line inside the parentheses is one item. "1 2" on one line therefore counts once,
  // so "`a`b!(\n 1 2\n 3)" has two values and matches.
  expect_cases({
      {"symbol keys, general list values",
       "`a`b`c!(1;2)",
       {"0:0-0:12 E tarvik Length mismatch: keys has 3 atoms, values has 2 atoms"}},
      {"parenthesised symbol keys",
       "(`a`b)!(1;2;3)",
       {"0:0-0:14 E tarvik Length mismatch: keys has 2 atoms, values has 3 atoms"}},
      {"symbol list values",
       "`a`b!`c`d`e",
       {"0:0-0:11 E tarvik Length mismatch: keys has 2 atoms, values has 3 atoms"}},
      {"parenthesised symbol list values",
       "`a`b!(`c`d`e)",
       {"0:0-0:13 E tarvik Length mismatch: keys has 2 atoms, values has 3 atoms"}},
      {"equal lengths", "`a`b!(1;2)", {}},
      {"values that are not a list", "`a`b!1", {}},
      {"values with more than one item", "`a`b!(1;2;3),4", {}},
      {"k dictionary",
       "`a`b!(1;2;3)",
       {"0:0-0:12 E tarvik Length mismatch: keys has 2 atoms, values has 3 atoms"},
       "k"},
      {"literal vector values",
       "`a`b`c!1 2",
       {"0:0-0:10 E tarvik Length mismatch: keys has 3 atoms, values has 2 atoms"}},
      {"parenthesised literal vector keys",
       "(1 2 3)!`a`b",
       {"0:0-0:12 E tarvik Length mismatch: keys has 3 atoms, values has 2 atoms"}},
      {"literal vector of the same length", "`a`b!1 2", {}},
      // Only lengths the text shows are compared.
      {"parenthesised name", "`a`b!(x)", {}},
      {"parenthesised call", "`a`b`c!(keys d)", {}},
      {"parenthesised empty typed list", "`a`b!(`$())", {}},
      {"parenthesised take", "`a`b!(0#`)", {}},
      {"parenthesised cast with an attribute", "`a`b!(`u#`long$())", {}},
      {"parenthesised expression applied further", "`a`b!(a,b)%c", {}},
      {"parenthesised atom", "`a`b!(1)", {}},
      {"empty list as a template", "`a`b`c!()", {}},
      {"empty list keys", "()!1 2", {}},
      {"k: line breaks inside parentheses separate items",
       "`a`b`c!(\n 1\n 2)",
       {"0:0-2:3 E tarvik Length mismatch: keys has 3 atoms, values has 2 atoms"},
       "k"},
      {"k: as many lines as keys", "`a`b!(\n `x\n 2)", {}, "k"},
      {"k: a vector on one line is one item", "`a`b!(\n 1 2\n 3)", {}, "k"},
  });
}

TEST(Linter, IgnoreDirective) {
  expect_cases({
      {"covers the next statement only",
       "/ tarvik-ignore-linter\nf:{[a] b}\ng:{c}",
       {"1:9-1:9 H - Missing a semicolon", "2:3-2:4 W tarvik cannot find name 'c'"}},
      {"comment without the directive",
       "/ just a note\nf:{[a] b}",
       {"1:7-1:8 W tarvik cannot find name 'b'",
        "1:4-1:5 E tarvik 'a' is defined but never used. Allowed unused args must match /_$/u."}},
      {"covers errors too", "/ tarvik-ignore-linter\nf[1", {}},
  });
}

// Within one function the order is fixed: unknown names (W) first, then unused parameters, then
// unused locals (E). Only the parameter message adds the allowed-name pattern.
TEST(FunctionScope, ParametersAndLocals) {
  // The pattern /_$/u explains why a parameter ending in an underscore, such as b_, goes
  // unreported.
  const std::string unused_b =
      "'b' is defined but never used. Allowed unused args must match /_$/u.";
  // A nested function is its own scope: the inner {[b] a+b} cannot see the outer a. So a is
  // reported both as an unused parameter outside and as an unknown name inside.
  expect_cases({
      {"unused formal parameter", "{[a;b] a}", {"0:4-0:5 E tarvik " + unused_b}},
      {"unused parameter ending in _", "{[a;b_] a}", {}},
      {"implicit parameters", "{x+y}", {}},
      {"implicit parameter in a function with formal ones",
       "{[a] x}",
       {"0:5-0:6 W tarvik cannot find name 'x'",
        "0:2-0:3 E tarvik 'a' is defined but never used. Allowed unused args must match /_$/u."}},
      {"local used", "{a:1; a}", {}},
      {"local never used", "{a:1}", {"0:1-0:2 E tarvik 'a' is defined but never used."}},
      {"second assignment counts as a use", "{a:1; a:2}", {}},
      {"each unknown occurrence is reported",
       "{q+q}",
       {"0:1-0:2 W tarvik cannot find name 'q'", "0:3-0:4 W tarvik cannot find name 'q'"}},
      {"names inside a query", "{[t] select from t where c>0}", {}},
      {"indexed assignment", "{a[1]:2}", {}},
      {"a bare table column is a reference", "{([] c)}", {"0:5-0:6 W tarvik cannot find name 'c'"}},
      // A global of the document counts wherever it is defined: q looks a function's names up
      // when it runs. A local of another function does not.
      {"own top-level definition before the function", "b:1;\n{b+1}", {}},
      {"own top-level definition after the function", "{b+1};\nb:1", {}},
      {"local of another function",
       "f:{b:1; b};\n{b+1}",
       {"1:1-1:2 W tarvik cannot find name 'b'"}},
      {"report order: unknown names, parameters, locals",
       "{[p] w; l:1}",
       {"0:5-0:6 W tarvik cannot find name 'w'",
        "0:2-0:3 E tarvik 'p' is defined but never used. Allowed unused args must match /_$/u.",
        "0:8-0:9 E tarvik 'l' is defined but never used."}},
      {"nested functions are separate scopes",
       "{[a] {[b] a+b}}",
       {"0:2-0:3 E tarvik 'a' is defined but never used. Allowed unused args must match /_$/u.",
        "0:10-0:11 W tarvik cannot find name 'a'"}},
      {"k function", "f:{[a;b] a}", {"0:6-0:7 E tarvik " + unused_b}, "k"},
  });
}

// The checks follow how q evaluates: right to left within a statement, globals set from inside
// functions, columns that are not variables.
TEST(FunctionScope, HowQEvaluates) {
  // Shared tail of the unused-parameter message, used in the final case for both u and p.
  const std::string unused = " is defined but never used. Allowed unused args must match /_$/u.";
  // Uses are resolved right to left within a statement, so an assignment further right defines the
  // name for uses to its left. An earlier statement does not see a later one, however. Names set
  // with ::, amended in place or set with `name set count as globals for every function of the
  // document. Table and query columns are not names. Parameters of .z handlers, whether defined in
  // place, inside a \d .z block or assigned by name, are not reported as unused.
  expect_cases({
      {"an assignment on the right defines the name for the uses to its left",
       "{[t;c;d] if[(c in a) and not d in a:cols t; :a]; 0}",
       {}},
      {"assignments in arguments and parentheses", "f:g:h:{x};\n{[x;y] f[P;C] (C:g x) P:h y}", {}},
      {"a use in an earlier statement is still unknown",
       "{a; a:1}",
       {"0:1-0:2 W tarvik cannot find name 'a'",
        "0:4-0:5 E tarvik 'a' is defined but never used."}},
      {"name::value sets a global", "{[h] conns::conns except h}", {}},
      {"name::value to a parameter sets the parameter", "{[a] a::1}", {}},
      {"a global set with :: is known to other functions", "f:{n::1};\ng:{n+1}", {}},
      {"amending a global", "{[h] conns,:h; total+:1; cache[h]:1}", {}},
      {"amending a local or parameter counts as a use", "{[a] b:1; b,:a; a+:1}", {}},
      {"qualified names are globals", "{.ns.x:1; a.b:2}", {}},
      {"table columns are not names", "{[v] ([] a:v; b:v)}", {}},
      {"keyed table columns are not names", "{[v] ([k:v]; c:v)}", {}},
      {"query columns", "{[t] (select a:b from t; update c:0 from t; exec x by g from t)}", {}},
      {"control words in parentheses", "{[a] (if[a;1]; do[2;a]; while[a;a])}", {}},
      {"set defines a global", "{`cache set 1; `.ns.v set 2; cache+.ns.v}", {}},
      {"set at top level", "`g set 1;\n{g}", {}},
      {"an empty stub", "{[a;b]}", {}},
      {"an empty stub with a separator and a comment", "{[a;b]; / nothing\n }", {}},
      {".z handlers have q's arity", ".z.pw:{[u;p] 1b};\n.z.ts:{[t] 0}", {}},
      {"a handler in the .z namespace", "\\d .z\npc:{[h] 0};\n\\d .\n", {}},
      {"a function set as a handler by name",
       "\\d .ipc\nclosed:{[h] 0};\nopened:{[h] 0};\n.z.po:opened;\n\\d .\n.z.pc:.ipc.closed",
       {}},
      {"other functions still report",
       "f:{[u;p] 1b}",
       {"0:4-0:5 E tarvik 'u'" + unused, "0:6-0:7 E tarvik 'p'" + unused}},
  });
}

} // namespace
} // namespace tarvik
