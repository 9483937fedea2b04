// Incremental re-parsing: the edit found between two texts, and trees re-parsed
// from an edited previous tree compared node by node with from-scratch parses.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"
#include "analyzer/Reparse.h"
#include "tarvik_grammars.h"

namespace tarvik {
namespace {

// The point of byte offset `byte`, counted the slow way.
TSPoint point_at(std::string_view text, size_t byte) {
  TSPoint point{0, 0};
  for (size_t i = 0; i < byte; ++i) {
    if (text[i] == '\n') {
      ++point.row;
      point.column = 0;
    } else {
      ++point.column;
    }
  }
  return point;
}

struct EditCase {
  std::string old_text;
  std::string new_text;
  uint32_t start, old_end, new_end;
  TSPoint start_point, old_end_point, new_end_point;
};

TEST(EditBetween, Cases) {
  const std::string big(1000, 'a');
  std::string big_changed = big;
  big_changed[600] = 'b';
  std::string big_tail = big;
  big_tail[990] = 'c';
  const std::vector<EditCase> cases = {
      // Insertions and deletions at the start and at the end, and to or from
      // empty text.
      {"", "a", 0, 0, 1, {0, 0}, {0, 0}, {0, 1}},
      {"abc", "xabc", 0, 0, 1, {0, 0}, {0, 0}, {0, 1}},
      {"a\nb", "a\nbc", 3, 3, 4, {1, 1}, {1, 1}, {1, 2}},
      {"a\nb", "", 0, 3, 0, {0, 0}, {1, 1}, {0, 0}},
      {"", "x\ny", 0, 0, 3, {0, 0}, {0, 0}, {1, 1}},
      // A repeated character: the inserted one is placed after the common
      // prefix.
      {"aaa", "aaaa", 3, 3, 4, {0, 3}, {0, 3}, {0, 4}},
      // Several lines replaced in the middle.
      {"ab\ncd\nef", "ab\nXY\nZ\nef", 3, 5, 7, {1, 0}, {1, 2}, {2, 1}},
      // CR LF: a CR is a column, only the line feed starts a row.
      {"a\r\nb", "a\r\n\r\nb", 3, 3, 5, {1, 0}, {1, 0}, {2, 0}},
      {"a\nb", "a\r\nb", 1, 1, 2, {0, 1}, {0, 1}, {0, 2}},
      {"x\r\ny", "x\r\n", 3, 4, 3, {1, 0}, {1, 1}, {1, 0}},
      // Multi-byte UTF-8: the edit never starts or ends inside a character.
      {"\xC3\xA9", "\xC3\xA8", 0, 2, 2, {0, 0}, {0, 2}, {0, 2}},                     // é -> è
      {"\xC3\xA9", "\xC2\xA9", 0, 2, 2, {0, 0}, {0, 2}, {0, 2}},                     // é -> ©
      {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x81z", 1, 5, 5, {0, 1}, {0, 5}, {0, 5}}, // emoji
      {"\xC3\xA9\n1", "\xC3\xA9\n12", 4, 4, 5, {1, 1}, {1, 1}, {1, 2}},
      // Longer than the compared blocks, changed in the middle and near the
      // end.
      {big, big_changed, 600, 601, 601, {0, 600}, {0, 601}, {0, 601}},
      {big, big_tail, 990, 991, 991, {0, 990}, {0, 991}, {0, 991}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.old_text.substr(0, 20) << "\" -> \""
                                    << c.new_text.substr(0, 20) << '"');
    auto edit = edit_between(c.old_text, c.new_text);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->start_byte, c.start);
    EXPECT_EQ(edit->old_end_byte, c.old_end);
    EXPECT_EQ(edit->new_end_byte, c.new_end);
    auto same = [](TSPoint a, TSPoint b) { return a.row == b.row && a.column == b.column; };
    EXPECT_TRUE(same(edit->start_point, c.start_point));
    EXPECT_TRUE(same(edit->old_end_point, c.old_end_point));
    EXPECT_TRUE(same(edit->new_end_point, c.new_end_point));
  }
  EXPECT_FALSE(edit_between("", "").has_value());
  EXPECT_FALSE(edit_between("same\r\n", "same\r\n").has_value());
}

// On random texts over a small alphabet (line breaks, CR, multi-byte
// characters), the edit rebuilds the new text from the old one and its points
// are those counted from the start.
TEST(EditBetween, RebuildsTheNewTextWithExactPoints) {
  const std::vector<std::string> alphabet = {"a", "b",        "\n",           "\r",
                                             " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::mt19937 random(17);
  auto text_of = [&](size_t pieces) {
    std::string text;
    for (size_t i = 0; i < pieces; ++i) {
      text += alphabet[random() % alphabet.size()];
    }
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string old_text = text_of(random() % 12);
    std::string new_text = old_text;
    size_t at = old_text.empty() ? 0 : random() % (old_text.size() + 1);
    switch (random() % 3) {
    case 0:
      new_text = old_text.substr(0, at) + text_of(1 + random() % 3) + old_text.substr(at);
      break;
    case 1:
      new_text = old_text.substr(0, at) +
                 old_text.substr(std::min(old_text.size(), at + 1 + random() % 4));
      break;
    default:
      new_text = text_of(random() % 12);
      break;
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto edit = edit_between(old_text, new_text);
    if (old_text == new_text) {
      EXPECT_FALSE(edit.has_value());
      continue;
    }
    ASSERT_TRUE(edit.has_value());
    ASSERT_LE(edit->start_byte, edit->old_end_byte);
    ASSERT_LE(edit->start_byte, edit->new_end_byte);
    ASSERT_LE(edit->old_end_byte, old_text.size());
    ASSERT_LE(edit->new_end_byte, new_text.size());
    EXPECT_EQ(old_text.substr(0, edit->start_byte) +
                  new_text.substr(edit->start_byte, edit->new_end_byte - edit->start_byte) +
                  old_text.substr(edit->old_end_byte),
              new_text);
    EXPECT_EQ(old_text.size() - edit->old_end_byte, new_text.size() - edit->new_end_byte);
    for (auto [point, text, byte] :
         {std::tuple{edit->start_point, std::string_view(old_text), edit->start_byte},
          std::tuple{edit->old_end_point, std::string_view(old_text), edit->old_end_byte},
          std::tuple{edit->new_end_point, std::string_view(new_text), edit->new_end_byte}}) {
      TSPoint expected = point_at(text, byte);
      EXPECT_EQ(point.row, expected.row);
      EXPECT_EQ(point.column, expected.column);
    }
  }
}

// Realistic documents with the layout tokens the scanner produces: separators
// at line breaks, indented continuations, comments of every kind, system
// commands, namespaces, empty call arguments, strings holding comment-like
// text.
const std::string q_document = R"(/ trading helpers
\l common.q
\d .tr
scale:{[x;factor] r:x*factor; r+1}
mid:{[t;s] select avg px, sum size by sym from t where sym in s}
\d .
cfg:`host`port!(`localhost;5000)  / trailing comment
trades:([] sym:`a`b`c; px:1.5 2.5 3.5; size:100 200 300)
step:{[state;msg]
  n:count msg;
  if[n>10; :state];
  acc:state,msg;
  {x+y} over acc}
/
block comment
  still the block
\
f[;1]; g[]
s:"text /not a comment; \d .x"
run:{[a;b;c]
  res:a+b;
  $[res>0; res; neg res]}
v:exec px from trades where size>150
\
everything after the lone backslash is a comment
)";

const std::string k_document = R"(/ k helpers
\d .kk
sq:{x*x}
add:{[a;b] a+b}
\d .
t:+`a`b!(1 2 3;4 5 6)
f[;1]
r:{x,y}/[();1 2 3]  / trailing
)";

// Pieces that move the layout decisions around: line breaks (with and without
// CR), indentation, slashes and backslashes at and away from column 0,
// brackets, quotes, multi-byte text.
const std::vector<std::string> snippets = {"\n",       "\r\n",      " ",
                                           "\t",       "/",         " /c",
                                           "\\",       "\\d .ns\n", "\\d .\n",
                                           "{",        "}",         "[",
                                           "]",        ";",         "\"",
                                           "x",        "a:1",       "f[;]",
                                           "\n  ",     "\n/\n",     "\n\\\n",
                                           "\xC3\xA9", "`s",        "select a from t",
                                           "if[",      ":",         std::string(1, '\0'),
                                           "\nk)",     "\nq) 1+",   "(",
                                           ")",        "(1;)",      "\t"};

// One random edit of `text`: an insertion of a snippet, a deletion, or a
// replacement.
std::string random_edit(std::string text, std::mt19937 &random) {
  size_t at = random() % (text.size() + 1);
  size_t length = std::min(text.size() - at, static_cast<size_t>(random() % 6));
  std::string piece = snippets[random() % snippets.size()];
  switch (random() % 3) {
  case 0:
    return text.insert(at, piece);
  case 1:
    return text.erase(at, length);
  default:
    return text.replace(at, length, piece);
  }
}

TreePtr fresh_parse(const TSLanguage *language, std::string_view text) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), language);
  return TreePtr(ts_parser_parse_string(parser.get(), nullptr, text.data(),
                                        static_cast<uint32_t>(text.size())));
}

// A chain of random edits starting from `document`: after each one the tree
// re-parsed from the previous (incremental) tree equals a from-scratch parse of
// the same text, node by node.
void expect_incremental_equals_fresh(const TSLanguage *language, std::string text, int steps,
                                     std::mt19937 &random, const std::string &name) {
  ParserPtr parser(ts_parser_new());
  ASSERT_TRUE(ts_parser_set_language(parser.get(), language));
  TreePtr tree = fresh_parse(language, text);
  for (int step = 0; step < steps; ++step) {
    std::string next = random_edit(text, random);
    TreePtr incremental(reparse_from(parser.get(), tree.get(), text, next));
    TreePtr fresh = fresh_parse(language, next);
    ASSERT_TRUE(incremental && fresh);
    auto difference = tree_difference(incremental.get(), fresh.get());
    ASSERT_FALSE(difference.has_value())
        << name << " step " << step << ": " << *difference << "\n--- before ---\n"
        << text << "\n--- after ---\n"
        << next;
    text = std::move(next);
    tree = std::move(incremental);
  }
}

std::string with_crlf(const std::string &text) {
  std::string crlf;
  for (char c : text) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return crlf;
}

TEST(Reparse, IncrementalTreeEqualsFreshTree) {
  std::mt19937 random(2026);
  for (int chain = 0; chain < 12; ++chain) {
    for (auto [name, language, document] : {std::tuple{"q", tree_sitter_q(), &q_document},
                                            std::tuple{"k", tree_sitter_k(), &k_document}}) {
      std::string text = chain % 3 == 1 ? with_crlf(*document) : *document;
      expect_incremental_equals_fresh(language, text, 40, random,
                                      fmt::format("{} chain {}", name, chain));
    }
  }
}

// The same property over the grammar tests' realistic scripts.
TEST(Reparse, IncrementalTreeEqualsFreshTreeOnRealisticScripts) {
  namespace fs = std::filesystem;
  std::mt19937 random(17);
  size_t files = 0;
  for (const auto &entry :
       fs::directory_iterator(fs::path(TARVIK_SOURCE_DIR) / "tests" / "grammar" / "realistic")) {
    const auto extension = entry.path().extension();
    if (extension != ".q" && extension != ".k") {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_incremental_equals_fresh(extension == ".k" ? tree_sitter_k() : tree_sitter_q(), text, 15,
                                    random, entry.path().filename().string());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// Two analyzers, one re-parsing from the previous trees and one parsing from scratch, see the
// same random edit sequences over the realistic documents (two documents, so names defined in
// one take part in the checks of the other) and keep identical results: diagnostics,
// definitions, signatures, semantic tokens and the stored text.
TEST(Reparse, AnalysisResultsEqualFromScratchAnalysis) {
  Analyzer incremental;
  Analyzer from_scratch;
  incremental.set_from_scratch(false);
  from_scratch.set_from_scratch(true);
  std::mt19937 random(7);
  std::string texts[2] = {q_document, with_crlf(q_document)};
  const std::string uris[2] = {"file:///w/a.q", "file:///w/b.q"};
  for (int step = 0; step < 120; ++step) {
    const size_t which = random() % 2;
    // Now and then the whole text is replaced, as when a file is reloaded.
    texts[which] = step % 25 == 24 ? texts[1 - which] : random_edit(texts[which], random);
    auto got = incremental.analyze(uris[which], "q", texts[which]);
    auto want = from_scratch.analyze(uris[which], "q", texts[which]);
    SCOPED_TRACE(testing::Message() << "step " << step << "\n" << texts[which]);
    ASSERT_EQ(got, want);
    ASSERT_EQ(testing_support::recorded_difference(incremental, from_scratch), std::nullopt);
  }
}

TEST(Reparse, TreeDifferenceSeesAChangedNode) {
  TreePtr a = fresh_parse(tree_sitter_q(), "a:1\nb:2\n");
  TreePtr b = fresh_parse(tree_sitter_q(), "a:1\nb:22\n");
  TreePtr c = fresh_parse(tree_sitter_q(), "a:1\nb:2\n");
  EXPECT_TRUE(tree_difference(a.get(), b.get()).has_value());
  EXPECT_FALSE(tree_difference(a.get(), c.get()).has_value());
}

} // namespace
} // namespace tarvik
