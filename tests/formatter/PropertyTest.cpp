// Properties of the formatter's output over every fixture document: formatting it again changes
// nothing, no laid-out line passes the line width, and every token survives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FormatCheck.h"
#include "syntax/Lexer.h"

namespace tarvik {
namespace {

using format_check::format_with;
using format_check::parse;
using format_check::token_difference;

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every q and k document among the test fixtures.
std::vector<std::filesystem::path> fixture_documents() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path tests = std::filesystem::path(TARVIK_SOURCE_DIR) / "tests";
  for (const char *dir :
       {"formatter/corpus", "analyzer/fixtures", "analyzer/framework", "grammar/realistic"}) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(tests / dir)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".q" || ext == ".k")) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Leaf {
  uint32_t row;
  uint32_t start;
  uint32_t end_row;
  uint32_t end; // column on `end_row`
  std::string kind;
};

// The tokens of `text`'s tree with their rows and byte columns: the leaves, and strings whole
// (their text is no node of its own). Iterative: trees may be deep.
std::vector<Leaf> positioned_leaves(std::string_view text, const TSLanguage *language) {
  auto tree = parse(text, language);
  std::vector<Leaf> out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree.get()));
  bool descend = true;
  while (true) {
    const bool is_string =
        std::string_view(ts_node_type(ts_tree_cursor_current_node(&cursor))) == "string";
    if (descend && !is_string && ts_tree_cursor_goto_first_child(&cursor)) {
      continue;
    }
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if ((is_string || ts_node_child_count(n) == 0) && ts_node_end_byte(n) > ts_node_start_byte(n)) {
      TSPoint s = ts_node_start_point(n);
      TSPoint e = ts_node_end_point(n);
      out.push_back({s.row, s.column, e.row, e.column, ts_node_type(n)});
    }
    if (ts_tree_cursor_goto_next_sibling(&cursor)) {
      descend = true;
    } else if (ts_tree_cursor_goto_parent(&cursor)) {
      descend = false;
    } else {
      break;
    }
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    // Blanks and a CR at the end of a line are copied as written, not laid out.
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view without_indentation(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The first line of `formatted` wider than `max_width` that a layout rule could have kept
// within it, or "" when there is none. A line is excused when it stands in the source as it is,
// apart from its indentation (a statement the layout copies as written, say an "if" with an
// empty statement), holds a comment (copied as written), or holds a single unit too wide for
// the line from its indentation: a token (with the tokens glued to it, as the quotes of a
// string), a token spanning lines (a string with line breaks), or a vector, a run of constants
// of one kind, which q reads as one literal and which the layout never takes apart.
std::string overlong_line(std::string_view source, std::string_view formatted, uint64_t max_width,
                          const TSLanguage *language) {
  const std::vector<std::string_view> source_lines = lines_of(source);
  const std::vector<std::string_view> lines = lines_of(formatted);
  const std::vector<Leaf> leaves = positioned_leaves(formatted, language);
  for (uint32_t row = 0; row < lines.size(); ++row) {
    const std::string_view line = lines[row];
    const auto copied = [&](std::string_view source_line) {
      return without_indentation(source_line) == without_indentation(line);
    };
    if (line.size() <= max_width ||
        std::find_if(source_lines.begin(), source_lines.end(), copied) != source_lines.end()) {
      continue;
    }
    const size_t indentation = line.find_first_not_of(' ');
    bool excused = false;
    for (size_t i = 0; i < leaves.size() && !excused; ++i) {
      const Leaf &leaf = leaves[i];
      if (leaf.row > row || leaf.end_row < row) {
        continue;
      }
      // A comment, or a token spanning lines, is copied as written.
      if (leaf.kind == "comment" || leaf.end_row != leaf.row) {
        excused = true;
        continue;
      }
      uint32_t end = leaf.end;
      for (size_t j = i + 1;
           j < leaves.size() && leaves[j].row == row && leaves[j].end_row == row &&
           (leaves[j].start == end ||
            (leaf.kind.starts_with("constant") && leaves[j].kind == leaf.kind));
           ++j) {
        end = leaves[j].end;
      }
      excused = indentation + (end - leaf.start) > max_width;
    }
    if (!excused) {
      return "line " + std::to_string(row + 1) + " is " + std::to_string(line.size()) +
             " bytes wide: " + std::string(line);
    }
  }
  return {};
}

struct Setting {
  uint64_t tab_size;
  uint64_t max_width;
  bool namespaces;
};

// Idempotence, line width and tokens on every fixture, at tab sizes 2 and 4, with namespace
// blocks formatted or not, at the default width and at a narrow one that makes most rules break.
TEST(FormatterProperties, EveryFixtureIsStable) {
  const auto files = fixture_documents();
  ASSERT_GE(files.size(), 8u);
  for (const auto &file : files) {
    const std::string source = read_file(file);
    const TSLanguage *language = file.extension() == ".k" ? tree_sitter_k() : tree_sitter_q();
    for (const Setting &setting :
         {Setting{2, 100, false}, Setting{4, 100, false}, Setting{2, 100, true},
          Setting{4, 100, true}, Setting{2, 48, true}, Setting{4, 48, true}}) {
      SCOPED_TRACE(file.filename().string() + " tab " + std::to_string(setting.tab_size) +
                   " width " + std::to_string(setting.max_width) +
                   (setting.namespaces ? " namespaces" : ""));
      FormatOptions options;
      options.max_width = setting.max_width;
      options.namespaces = setting.namespaces;
      auto once = format_with(source, setting.tab_size, options, language);
      auto twice = format_with(once.formatted, setting.tab_size, options, language);
      EXPECT_EQ(twice.formatted, once.formatted) << "--- once\n" << once.formatted;
      EXPECT_EQ(token_difference(source, once.formatted, language), "");
      EXPECT_TRUE(syntax::same_q_tokens(source, once.formatted)) << once.formatted;
      EXPECT_EQ(overlong_line(source, once.formatted, setting.max_width, language), "");
      EXPECT_EQ(once.rejected, 0u) << once.formatted;
    }
  }
}

// The width check itself: it finds a line a rule could have broken and excuses what no rule may
// break.
TEST(FormatterProperties, WidthCheckFindsOverlongLines) {
  const TSLanguage *q = tree_sitter_q();
  const std::string wide = "x: " + std::string(10, 'a') + " + " + std::string(10, 'b') + ";";
  EXPECT_NE(overlong_line("", wide, 20, q), "");
  EXPECT_EQ(overlong_line(wide, wide, 20, q), ""); // copied unchanged
  EXPECT_EQ(overlong_line("", "x: \"" + std::string(30, 's') + "\";", 20, q), ""); // one token
  EXPECT_EQ(overlong_line("", "x: 1 2 3 4 5 6 7 8 9 10 11 12;", 20, q), "");       // a vector
  // A vector that would fit on a line of its own.
  EXPECT_NE(overlong_line("", "x: abcdefgh + 1 2 3 4 5 6 7 8 9;", 20, q), "");
}

// With namespace blocks formatted, their statements come out exactly as the same statements at
// the top level: the library with its "\d" lines turned into comments of the same length formats
// to the same text, apart from those lines.
TEST(FormatterProperties, NamespaceBlocksFollowTheTopLevelRules) {
  const std::string library =
      read_file(std::filesystem::path(TARVIK_SOURCE_DIR) / "tests/formatter/corpus/library.q");
  std::string flat = library;
  for (size_t at = flat.find("\\d ."); at != std::string::npos; at = flat.find("\\d .", at + 1)) {
    flat[at] = '/';
  }
  for (uint64_t tab : {2, 4}) {
    SCOPED_TRACE(tab);
    FormatOptions options;
    options.namespaces = true;
    auto blocks = format_with(library, tab, options);
    auto top_level = format_with(flat, tab, {});
    std::string expected = top_level.formatted;
    for (size_t at = expected.find("/d ."); at != std::string::npos;
         at = expected.find("/d .", at + 1)) {
      expected[at] = '\\';
    }
    EXPECT_EQ(blocks.formatted, expected);
    EXPECT_NE(blocks.formatted, library);
    // Off by default: the blocks are left as written.
    auto untouched = format_with(library, tab, {});
    EXPECT_NE(untouched.formatted.find("clean:{[t] delete from t where null price, price<=0}\n"),
              std::string::npos);
    EXPECT_NE(blocks.formatted.find("clean: {[t] delete from t where null price, price <= 0 };\n"),
              std::string::npos);
  }
}

} // namespace
} // namespace tarvik
