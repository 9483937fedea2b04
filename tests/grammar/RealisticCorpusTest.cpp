// Whole q and k files in the styles of real code bases (library files left in an open
// namespace, multi-line conditionals with blocks, tick-style scripts with CR LF and tabs,
// embedded k and Python lines) must parse without a syntax error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/TreeText.h"

namespace tarvik::grammar_test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> realistic_files() {
  std::vector<fs::path> files;
  fs::path dir = fs::path(TARVIK_SOURCE_DIR) / "tests" / "grammar" / "realistic";
  for (const auto &entry : fs::directory_iterator(dir)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".q" || extension == ".k")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// "row:column kind" of the first ERROR or MISSING node in document order, or "" when none.
std::string first_error(const TSTree *tree) {
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  std::string found;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    if (ts_node_is_error(node) || ts_node_is_missing(node)) {
      TSPoint at = ts_node_start_point(node);
      found = std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1) + " " +
              (ts_node_is_missing(node) ? "MISSING " : "") + ts_node_type(node);
      break;
    }
    if (ts_node_has_error(node) && ts_tree_cursor_goto_first_child(&cursor))
      continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor))
        break;
    }
    if (!moved)
      break;
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

TEST(RealisticCorpus, EveryFileParsesWithoutError) {
  std::vector<fs::path> files = realistic_files();
  ASSERT_FALSE(files.empty()) << "the realistic corpus directory is missing";
  size_t q_files = 0;
  for (const fs::path &file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string source = buffer.str();
    bool is_q = file.extension() == ".q";
    q_files += is_q ? 1 : 0;
    TreePtr tree = parse(is_q ? tree_sitter_q() : tree_sitter_k(), source);
    ASSERT_TRUE(tree) << file;
    TSNode root = ts_tree_root_node(tree.get());
    EXPECT_FALSE(ts_node_has_error(root))
        << file.filename() << ": first error at " << first_error(tree.get());
    EXPECT_EQ(ts_node_end_byte(root), source.size()) << file.filename();
  }
  EXPECT_GT(q_files, 0u);
  EXPECT_LT(q_files, files.size()) << "no k files in the realistic corpus";
}

// The check above must be able to fail: a damaged copy of a corpus file reports its error.
TEST(RealisticCorpus, DamagedFileIsReported) {
  TreePtr tree = parse(tree_sitter_q(), "\\d .lib\nf:{[x] $[x;[a:1;b:2];c]\ng:1\n");
  ASSERT_TRUE(tree);
  EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(tree.get())));
  EXPECT_FALSE(first_error(tree.get()).empty());
}

} // namespace
} // namespace tarvik::grammar_test
