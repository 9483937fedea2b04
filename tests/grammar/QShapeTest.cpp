// q trees where anonymous tokens, token texts or zero-width tokens decide the shape: the
// corpus notation hides those, so these tables print them.
#include <gtest/gtest.h>

#include <string>

#include "grammar/TreeText.h"

namespace tarvik::grammar_test {
namespace {

struct Case {
  const char *source;
  const char *expected;
};

class QShapes : public Shapes {
protected:
  QShapes() : Shapes(tree_sitter_q()) {}
};

// Separators, brackets, ":" inside operator and assignment_operator, phase words and commas.
TEST_F(QShapes, AnonymousTokens) {
  const Case cases[] = {
      {"a:1", "(script (expression_statement (assignment left: (local_identifier) "
              "(assignment_operator \":\") right: (expression_statement (constant_decimal)))))"},
      {"x+:1", "(script (expression_statement (assignment left: (local_identifier) "
               "(assignment_operator) right: (expression_statement (constant_decimal)))))"},
      {"x:1 2;y:3",
       "(script (expression_statement (assignment left: (local_identifier) (assignment_operator "
       "\":\") right: (expression_statement (constant_decimal) (constant_decimal)))) (separator "
       "\";\") (expression_statement (assignment left: (local_identifier) (assignment_operator "
       "\":\") right: (expression_statement (constant_decimal)))))"},
      {"a\nb", "(script (expression_statement (local_identifier)) (separator) "
               "(expression_statement (local_identifier)))"},
      {"f:{[x;y] x+y}",
       "(script (expression_statement (assignment left: (local_identifier) (assignment_operator "
       "\":\") right: (expression_statement (function_body \"{\" parameters: (formal_parameters "
       "\"[\" (parameter (local_identifier)) \";\" (parameter (local_identifier)) \"]\") "
       "(expression_statement (local_identifier) (operator) (local_identifier)) \"}\")))))"},
      {"{a;}", "(script (expression_statement (function_body \"{\" (expression_statement "
               "(local_identifier)) \";\" \"}\")))"},
      {"{:x}", "(script (expression_statement (function_body \"{\" (return_statement \":\" "
               "(expression_statement (local_identifier))) \"}\")))"},
      {"select a,b by c from t where d>1",
       "(script (expression_statement (sql (select_phase \"select\" (expression_statement "
       "(local_identifier)) \",\" (expression_statement (local_identifier))) (by_phase \"by\" "
       "(expression_statement (local_identifier))) (from_phase \"from\" (expression_statement "
       "(local_identifier))) (where_phase \"where\" (expression_statement (local_identifier) "
       "(operator) (constant_decimal))))))"},
      {"delete from t where a",
       "(script (expression_statement (sql (select_phase \"delete\") (from_phase \"from\" "
       "(expression_statement (local_identifier))) (where_phase \"where\" (expression_statement "
       "(local_identifier))))))"},
      {"exec a,b from t,u",
       "(script (expression_statement (sql (select_phase \"exec\" (expression_statement "
       "(local_identifier)) \",\" (expression_statement (local_identifier))) (from_phase "
       "\"from\" (expression_statement (local_identifier) (operator) (local_identifier))))))"},
      {"update f[a,b] from t",
       "(script (expression_statement (sql (select_phase \"update\" (expression_statement (call "
       "(local_identifier) \"[\" (arguments (expression_statement (local_identifier) (operator) "
       "(local_identifier))) \"]\"))) (from_phase \"from\" (expression_statement "
       "(local_identifier))))))"},
      {"f[]", "(script (expression_statement (call (local_identifier) \"[\" (arguments "
              "(null_statement)) \"]\")))"},
      {"f[;1]", "(script (expression_statement (call (local_identifier) \"[\" (arguments "
                "(null_statement) \";\" (expression_statement (constant_decimal))) \"]\")))"},
      {"f[x;]", "(script (expression_statement (call (local_identifier) \"[\" (arguments "
                "(expression_statement (local_identifier)) \";\" (null_statement)) \"]\")))"},
      {"f[x][y]",
       "(script (expression_statement (call (call (local_identifier) \"[\" (arguments "
       "(expression_statement (local_identifier))) \"]\") \"[\" (arguments (expression_statement "
       "(local_identifier))) \"]\")))"},
      {"-:x", "(script (expression_statement (unary_operator (operator) \":\") "
              "(local_identifier)))"},
      {"3:4", "(script (expression_statement (constant_decimal) (operator \":\") "
              "(constant_decimal)))"},
      {"(+;-/)", "(script (expression_statement (list \"(\" (k_operator (operator)) \";\" "
                 "(k_operator (operator) (iterator)) \")\")))"},
      {"t:([] a:1; b)",
       "(script (expression_statement (assignment left: (local_identifier) (assignment_operator "
       "\":\") right: (expression_statement (table \"(\" \"[\" \"]\" (columns (assignment left: "
       "(local_identifier) (assignment_operator \":\") right: (expression_statement "
       "(constant_decimal))) \";\" (local_identifier)) \")\")))))"},
      {"if[a;:b]", "(script (ctrl_statement \"if\" \"[\" (expression_statement (local_identifier)) "
                   "\";\" (expression_statement (operator \":\") (local_identifier)) \"]\"))"},
      {"{while[a;:b]}",
       "(script (expression_statement (function_body \"{\" (function_ctrl_expression \"while\" "
       "\"[\" (expression_statement (local_identifier)) \";\" (return_statement \":\" "
       "(expression_statement (local_identifier))) \"]\") \"}\")))"},
      {"import {\"a.q\"}", "(script (import_statement \"import\" \"{\" (path (string \"\\\"\" "
                           "\"\\\"\")) \"}\"))"},
      {"`a!1", "(script (expression_statement (dictionary (constant_symbol) (bang_operator) "
               "(expression_statement (constant_decimal)))))"},
      {"x::1", "(script (expression_statement (local_identifier) (null) (constant_decimal)))"},
      {"count string \"s\"", "(script (expression_statement (reserved_identifier \"count\") "
                             "(reserved_identifier \"string\") (string \"\\\"\" \"\\\"\")))"},
      {".j.jd 0Nd 0Nm 0Nn 0Np 0Nz",
       "(script (expression_statement (support_json \".j.jd\") (constant_date \"0Nd\") "
       "(constant_month \"0Nm\") (constant_timespan \"0Nn\") (constant_timestamp \"0Np\") "
       "(constant_datetime \"0Nz\")))"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(full(c.source), c.expected) << "source: " << testing::PrintToString(c.source);
  }
}

// Leaves with their texts: token boundaries and the tokens of the layout scanner.
TEST_F(QShapes, LeafTexts) {
  const Case cases[] = {
      // Longest match, literal-over-pattern and declaration-order tie breaks.
      {"x-1", "local_identifier=x | constant_decimal=-1"},
      {"x - 1", "local_identifier=x | operator=- | constant_decimal=1"},
      {"-.5", "operator=- | constant_decimal=.5"},
      {"2020.13.01", "constant_decimal=2020.13 | constant_decimal=.01"},
      {"12:30:15.1234", "constant_time=12:30:15.123 | constant_decimal=4"},
      {"0:00", "support_io=0: | constant_decimal=00"},
      {"1b0", "constant_boolean=1b | constant_decimal=0"},
      {"0D24", "constant_timespan=0D | constant_decimal=24"},
      {"-17!x", "constant_decimal=-17 | bang_operator=! | local_identifier=x"},
      {"-120!x", "support_internal=-120! | local_identifier=x"},
      {"x..y", "local_identifier=x | operator=. | global_identifier=.y"},
      {".x.", "global_identifier=.x | operator=."},
      {"_a x_", "operator=_ | local_identifier=a | local_identifier=x_"},
      {"0Nx", "constant_decimal=0N | local_identifier=x"},
      {"1E5 0Xab", "constant_decimal=1 | local_identifier=E5 | constant_decimal=0 | "
                   "local_identifier=Xab"},
      {".z.p .z.pq .Q.foo",
       "support_info=.z.p | support_callback=.z.pq | global_identifier=.Q.foo"},
      {"x'y x':y", "local_identifier=x | operator=' | local_identifier=y | local_identifier=x | "
                   "iterator=': | local_identifier=y"},
      {"a<=b", "local_identifier=a | operator=<= | local_identifier=b"},
      {"x+:1", "local_identifier=x | assignment_operator=+: | constant_decimal=1"},
      {"`:path/to/f.txt `a:b", "constant_symbol=`:path/to/f.txt | constant_symbol=`a:b"},
      {"``a", "constant_symbol=` | constant_simple_symbol=`a"},
      {"x where y", "local_identifier=x | where_reserved_identifier=where | local_identifier=y"},
      {"{[count] count}", "'{' | '[' | local_identifier=count | ']' | 'count' | '}'"},
      {"\"a\\n\\101\"", "'\"' | '\"'"},
      // Layout scanner tokens.
      {"x /comment", "local_identifier=x | comment=/comment"},
      {"x /: y", "local_identifier=x | comment=/: y"},
      // A tab is a blank like a space: before "/" it starts a comment, and at the end of a
      // line it leaves the line break to separate.
      {"x\t/c", "local_identifier=x | comment=/c"},
      {"a\t\nb", "local_identifier=a | separator= | local_identifier=b"},
      {"x/c", "local_identifier=x | iterator=/ | local_identifier=c"},
      {"a\n\n\nb", "local_identifier=a | separator= | local_identifier=b"},
      {"/\nfoo\n\\\nx", "comment=/\nfoo\n\\\n | local_identifier=x"},
      {"x\n\\\nmore", "local_identifier=x | separator= | comment=\\\nmore"},
      {"\\l file.q\nx", "system_statement=\\l file.q | separator= | local_identifier=x"},
      {"\\ hello", "iterator=\\ | local_identifier=hello"},
      {"\\d .foo\nx\n\\d .  \n",
       "namespace_start=\\d  | global_identifier=.foo | local_identifier=x | separator= | "
       "namespace_end=\\d .   | separator="},
      {"f[ ]", "local_identifier=f | '[' | null_statement= | ']'"},
      {"f[1;\n ]", "local_identifier=f | '[' | constant_decimal=1 | ';' | null_statement= | ']'"},
      // CR LF ends a line like LF, with or without blanks before it, and a blank CR LF line
      // between two statements still gives exactly one separator.
      {"a\r\nb", "local_identifier=a | separator= | local_identifier=b"},
      {"a \r\nb", "local_identifier=a | separator= | local_identifier=b"},
      {"a\r\n\r\nb\r\n", "local_identifier=a | separator= | local_identifier=b | separator="},
      {"a\r\n b", "local_identifier=a | local_identifier=b"},
      {"\\d .a\r\nx\r\n\\d .\r\ny",
       "namespace_start=\\d  | global_identifier=.a | local_identifier=x | separator= | "
       "namespace_end=\\d .\r | separator= | local_identifier=y"},
      {"x\r\n\\\r\nmore", "local_identifier=x | separator= | comment=\\\r\nmore"},
      // Embedded code and system commands take their indented continuation lines, across
      // empty lines, but not the line break that ends them.
      {"k)x:1\n  +2\n\n\t+3\ny",
       "embedded_code=k)x:1\n  +2\n\n\t+3 | separator= | local_identifier=y"},
      {"a\np)import os\nq)y:3\n", "local_identifier=a | separator= | embedded_code=p)import os | "
                                  "separator= | embedded_code=q)y:3 | separator="},
      {"(a;k)", "'(' | local_identifier=a | ';' | local_identifier=k | ')'"},
      {"\\t x:1\n  +2\ny", "system_statement=\\t x:1\n  +2 | separator= | local_identifier=y"},
      {"{x\n\\l a\n  y}",
       "'{' | local_identifier=x | system_statement=\\l a | local_identifier=y | '}'"},
      // Empty places of lists and dictionary values; «()» stays without one.
      {"(a;)", "'(' | local_identifier=a | ';' | null_statement= | ')'"},
      {"( )", "'(' | ')'"},
      {"f[x!]", "local_identifier=f | '[' | local_identifier=x | bang_operator=! | "
                "null_statement= | ']'"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(leaf_text(c.source), c.expected) << "source: " << testing::PrintToString(c.source);
  }
}

// Zero-width tokens sit exactly where the layout scanner found them.
TEST_F(QShapes, ZeroWidthTokenPositions) {
  struct Position {
    const char *source;
    const char *kind;
    uint32_t byte;
  };
  const Position cases[] = {
      {"a:1\n\n\nb:2", "separator", 5}, // the last of the line breaks
      {"a:1\n", "separator", 3},         {"f[ ]", "null_statement", 3},
      {"f[1;\n ]", "null_statement", 6}, {"(a; )", "null_statement", 4},
      {"(a;\n )", "null_statement", 5},  {"(;b)", "null_statement", 1},
      {"f[x! ]", "null_statement", 5},
  };
  for (const auto &c : cases) {
    TreePtr tree = parse(language_, c.source);
    ASSERT_TRUE(tree);
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree.get()));
    bool found = false;
    for (bool more = true; more && !found;) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      if (std::string_view(ts_node_type(node)) == c.kind) {
        found = true;
        EXPECT_EQ(ts_node_start_byte(node), c.byte) << c.source;
        EXPECT_EQ(ts_node_end_byte(node), c.byte) << c.source;
        break;
      }
      if (ts_tree_cursor_goto_first_child(&cursor))
        continue;
      while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (!ts_tree_cursor_goto_parent(&cursor)) {
          more = false;
          break;
        }
      }
    }
    ts_tree_cursor_delete(&cursor);
    EXPECT_TRUE(found) << c.kind << " in " << testing::PrintToString(c.source);
  }
}

TEST_F(QShapes, LanguageSummary) {
  EXPECT_EQ(ts_language_abi_version(language_), 15u);
  EXPECT_EQ(ts_language_field_count(language_), 3u);
  EXPECT_STREQ(ts_language_field_name_for_id(language_, 1), "left");
  EXPECT_STREQ(ts_language_field_name_for_id(language_, 2), "parameters");
  EXPECT_STREQ(ts_language_field_name_for_id(language_, 3), "right");
  EXPECT_STREQ(ts_language_name(language_), "q");
  const TSLanguageMetadata *metadata = ts_language_metadata(language_);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->major_version, 1);
  EXPECT_EQ(metadata->minor_version, 0);
  EXPECT_EQ(metadata->patch_version, 0);
}

// Hostile inputs parse and their trees can be walked without recursion.
TEST_F(QShapes, PathologicalInputs) {
  std::string deep_lists = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string deep_braces = std::string(100000, '{') + std::string(100000, '}');
  std::string unclosed = std::string(100000, '[');
  std::string long_line(1 << 20, 'a');
  std::string binary;
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 37) & 0xFF);
  std::string nul_and_invalid = std::string("a:\"x\0y\"\n\xFF\xFE\xC3 f[\0;\x80]\n/\n\0\n", 24);
  for (const std::string *input :
       {&deep_lists, &deep_braces, &unclosed, &long_line, &binary, &nul_and_invalid}) {
    TreePtr tree = parse(language_, *input);
    ASSERT_TRUE(tree);
    TSNode root = ts_tree_root_node(tree.get());
    EXPECT_EQ(ts_node_end_byte(root), input->size());
    std::string text = leaves(tree.get(), *input);
    EXPECT_FALSE(text.empty());
  }
  // The deep list is valid and keeps every level.
  TreePtr tree = parse(language_, deep_lists);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree.get())));
  size_t lists = 0;
  std::string printed = sexp(tree.get(), deep_lists, Anonymous::Hide);
  for (size_t at = printed.find("(list"); at != std::string::npos;
       at = printed.find("(list", at + 1)) {
    ++lists;
  }
  EXPECT_EQ(lists, 100000u);
}

} // namespace
} // namespace tarvik::grammar_test
