/*
 * Checks how a source language is picked from a client id, a URL or a file path, how each language
 * maps to its tree-sitter grammar and back, and how parsing uses that grammar. It also checks that
 * parsers are kept per thread and language, and that a returned tree stays valid after later
 * parses.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "syntax/Parse.h"
#include "tarvik_grammars.h"

namespace tarvik {
namespace {

TEST(Parse, LanguageFromWhatTheClientOrTheFileSystemSays) {
  struct Case {
    const char *given;
    SourceLanguage from_id;
    SourceLanguage from_url;
    SourceLanguage of_path;
  };
  const SourceLanguage q = SourceLanguage::q;
  const SourceLanguage k = SourceLanguage::k;
  // Each row gives one input to all three functions; anything not recognised falls back to q, so
  // only exact lowercase "k" or a final ".k" extension yields k.
  const Case cases[] = {
      {"k", k, q, q},
      {"K", q, q, q},
      {"q", q, q, q},
      {"", q, q, q},
      {"file:///w/a.k", q, k, k},
      {"file:///w/a.K", q, q, q}, // the extension is compared as written
      {"file:///w/a.q", q, q, q},
      {"/w/dir.k/a", q, q, q}, // a folder's extension is not the file's
      {"/w/a.k.q", q, q, q},
      {"/w/.k", q, k, q}, // a hidden file named ".k" has no extension
  };
  for (const Case &c : cases) {
    EXPECT_EQ(language_from_id(c.given), c.from_id) << c.given;
    EXPECT_EQ(language_from_url(c.given), c.from_url) << c.given;
    EXPECT_EQ(language_of_path(c.given), c.of_path) << c.given;
  }
}

TEST(Parse, GrammarsAndTheirLanguages) {
  EXPECT_EQ(grammar_of(SourceLanguage::q), tree_sitter_q());
  EXPECT_EQ(grammar_of(SourceLanguage::k), tree_sitter_k());
  for (SourceLanguage language : {SourceLanguage::q, SourceLanguage::k}) {
    EXPECT_EQ(language_of_grammar(grammar_of(language)), language);
  }
  // A null grammar maps to no language rather than to a default.
  EXPECT_EQ(language_of_grammar(nullptr), std::nullopt);
}

TEST(Parse, ParsesWithTheGrammarOfTheLanguage) {
  for (SourceLanguage language : {SourceLanguage::q, SourceLanguage::k}) {
    const TreePtr tree = parse(language, "a:1\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ts_tree_language(tree.get()), grammar_of(language));
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree.get())));
  }
  // Unfinished input still yields a tree; the failure shows up as an error flag on its root, not
  // as a null result.
  const TreePtr broken = parse(SourceLanguage::q, "f:{[x] x+");
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(broken.get())));
}

TEST(Parse, OneParserPerThreadAndLanguageKeptAcrossParses) {
  TSParser *q = thread_parser(SourceLanguage::q);
  TSParser *k = thread_parser(SourceLanguage::k);
  EXPECT_NE(q, k);
  EXPECT_EQ(ts_parser_language(q), tree_sitter_q());
  EXPECT_EQ(ts_parser_language(k), tree_sitter_k());
  // A tree outlives the next parse on the same parser.
  const TreePtr first = parse(SourceLanguage::q, "first:1\n");
  const TreePtr second = parse(SourceLanguage::q, "second:2\n");
  EXPECT_EQ(thread_parser(SourceLanguage::q), q);
  // The end bytes are the input lengths: "first:1\n" is 8 bytes and "second:2\n" is 9, so the
  // first tree is unchanged by the second parse.
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(first.get())), 8u);
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(second.get())), 9u);

  TSParser *other = nullptr;
  // A new thread must get its own parser, distinct from this thread's.
  std::thread([&] { other = thread_parser(SourceLanguage::q); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, q);
}

} // namespace
} // namespace tarvik
