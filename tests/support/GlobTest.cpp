/*
 * Checks the glob matcher and the directory walker built on it. Pattern tables test
 * GlobPattern::compile, which returns a value that tests false for a malformed pattern, and its
 * matches and may_match_below queries. The WalkGlobTest cases build real trees in a TempDir and
 * check what walk_glob reports. Those trees contain symlink loops, a link leaving the tree, a
 * dangling link and a permission-stripped directory. The walk helper turns walk_glob's callback
 * stream into paths relative to the root, so expected lists stay short.
 */
#include "support/Glob.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(GlobPatternTest, MatchesWholePaths) {
  struct Case {
    const char *pattern;
    const char *path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"**/*.q", "a.q", true},
      {"**/*.q", "lib/deep/b.q", true},
      {"**/*.q", "lib/b.k", false},
      {"**/*.q", "lib.q/b", false},
      {"/r/**/*.q", "/r/a.q", true},
      {"/r/**/*.q", "/r/x/y/a.q", true},
      {"/r/**/*.q", "/s/a.q", false},
      {"/r/**/*.q", "r/a.q", false},
      {"*.q", "lib/a.q", false}, // "*" stays within one component
      {"*.q", ".q", true},
      {"a/*/c", "a/b/c", true},
      {"a/*/c", "a/b/x/c", false},
      {"a/**/c", "a/c", true},
      {"a/**/c", "a/b/x/c", true},
      {"**/tmp", "/w/tmp", true},
      {"**/tmp", "/w/tmp/a.q", false},
      {"**/tmp", "/w/tmpx", false},
      {"**", "anything/at/all", true},
      {"f?o.q", "foo.q", true},
      {"f?o.q", "fo.q", false},
      {"f?.q", "fé.q", true}, // one character, two bytes
      {"[ab]*.q", "b1.q", true},
      {"[!ab]*.q", "b1.q", false},
      {"[a-c]", "c", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"*a*b*c", "xxaxxbxxbxc", true},
      {"*a*b*c", "xxaxxbxxbx", false},
      {"a//b", "a/b", true},
  };
  for (const auto &c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    // ASSERT ends the test at the first pattern that fails to compile, so glob is never
    // dereferenced empty.
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.path), c.expected) << c.pattern << " vs " << c.path;
  }
}

TEST(GlobPatternTest, RejectsMalformedPatterns) {
  // "**" is accepted only as a whole component, so "a**", "**b" and "***" fail, as do brackets
  // left unclosed.
  for (const char *pattern : {"a**", "**b/c", "***", "x/[ab", "[!"}) {
    EXPECT_FALSE(GlobPattern::compile(pattern)) << pattern;
  }
}

// may_match_below asks whether a directory could still hold a match; "" stands for the walk's
// root. "src/a/b" is already deeper than the one component "*" allows, and a leading "**" never
// prunes.
TEST(GlobPatternTest, PrunesDirectoriesThatCannotHoldAMatch) {
  auto glob = GlobPattern::compile("src/*/x.q");
  ASSERT_TRUE(glob);
  EXPECT_TRUE(glob->may_match_below(""));
  EXPECT_TRUE(glob->may_match_below("src"));
  EXPECT_TRUE(glob->may_match_below("src/a"));
  EXPECT_FALSE(glob->may_match_below("src/a/b"));
  EXPECT_FALSE(glob->may_match_below("doc"));
  EXPECT_TRUE(GlobPattern::compile("**/*.q")->may_match_below("a/b/c/d"));
}

// A scratch directory removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "tarvik-glob-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer it is given, which is why a mutable string's data
    // is passed.
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner access back to "locked", stripped by the unreadable-directory test, so
    // remove_all can enter it; error_code overloads keep the destructor from throwing when it is
    // absent.
    fs::permissions(path / "locked", fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  void write(const std::string &relative) {
    fs::create_directories((path / relative).parent_path());
    std::ofstream(path / relative) << "a:1\n";
  }
};

std::vector<std::string> walk(const fs::path &root, const char *pattern) {
  std::vector<std::string> found;
  auto glob = GlobPattern::compile(pattern);
  // EXPECT rather than ASSERT because ASSERT cannot return from a function that returns a value.
  EXPECT_TRUE(glob);
  walk_glob(root, *glob, [&](const std::string &path) {
    // lexically_relative works on the text, so a root given with a trailing slash still yields
    // "c.k".
    found.push_back(fs::path(path).lexically_relative(root).string());
  });
  return found;
}

TEST(WalkGlobTest, ListsMatchingFilesInNameOrderAndSurvivesLinkLoops) {
  TempDir dir;
  dir.write("b.q");
  dir.write("a.q");
  dir.write("c.k");
  dir.write("lib/d.q");
  dir.write("lib/inner/e.q");
  dir.write("tmp/f.q");
  fs::create_directory(dir.path / "dir.q"); // a directory is never yielded
  fs::create_directory_symlink(dir.path, dir.path / "lib" / "loop");
  // By the time "z-link" is reached in name order, lib/inner has been entered, so e.q appears
  // once. The loop back to the root and the dangling "dangling.q" add nothing either.
  fs::create_directory_symlink(dir.path / "lib" / "inner", dir.path / "z-link");
  fs::create_symlink(dir.path / "missing", dir.path / "dangling.q");

  EXPECT_EQ(walk(dir.path, "**/*.q"),
            (std::vector<std::string>{"a.q", "b.q", "lib/d.q", "lib/inner/e.q", "tmp/f.q"}));
  EXPECT_EQ(walk(dir.path, "**/*.k"), (std::vector<std::string>{"c.k"}));
  EXPECT_EQ(walk(dir.path, "lib/*.q"), (std::vector<std::string>{"lib/d.q"}));
  // A trailing slash on the root changes nothing.
  EXPECT_EQ(walk(dir.path.string() + "/", "*.k"), (std::vector<std::string>{"c.k"}));
}

TEST(WalkGlobTest, FollowsLinksToDirectoriesNotYetEntered) {
  TempDir dir;
  TempDir outside;
  outside.write("o.q");
  dir.write("a.q");
  // The link target lies outside the root; its file is reported under the link's name, "ext/o.q".
  fs::create_directory_symlink(outside.path, dir.path / "ext");
  EXPECT_EQ(walk(dir.path, "**/*.q"), (std::vector<std::string>{"a.q", "ext/o.q"}));
}

TEST(WalkGlobTest, SkipsUnreadableDirectoriesAndMissingRoots) {
  TempDir dir;
  dir.write("a.q");
  dir.write("locked/b.q");
  fs::permissions(dir.path / "locked", fs::perms::none);
  // As root the permission bits do not keep the walk out; the rest must hold either way.
  auto found = walk(dir.path, "**/*.q");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "a.q");
  // Only a non-root user is kept out of "locked", so only then is a.q the sole result.
  if (::geteuid() != 0) {
    EXPECT_EQ(found.size(), 1u);
  }
  EXPECT_TRUE(walk(dir.path / "nothing-here", "**/*.q").empty());
}

} // namespace
} // namespace tarvik
