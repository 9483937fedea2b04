/*
 * Tests the loading of tarvik.toml. parse_project_config takes the text and the file's path and
 * returns a config with an optional error and a list of warnings. Each error and warning has a
 * line, a reason and describe(). Known keys in the workspace, lint, format and editor tables fill
 * config fields, and unknown keys only warn. Any error leaves the config at its defaults, except
 * file. Exclude patterns resolve against the file's directory. find_project_config searches from a
 * path up through its parents for the nearest file. read_project_config adds reading from disk,
 * with I/O failures reported without a line.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ProjectConfig.h"

namespace tarvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Its directory, /proj, is the anchor for the relative exclude patterns tested below.
const std::filesystem::path kFile = "/proj/tarvik.toml";

TEST(ProjectConfig, ReadsEveryKey) {
  const auto result = parse_project_config(R"(# project settings
[workspace]
exclude = ["build", "vendor/**"]

[lint]
globals = [".p.*", "pykw"]

[format]
namespaces = true
max-width = 80
indent-width = 4

[editor]
inlay-hints-parameters = false
inlay-hints-implicit = false
)",
                                           kFile);
  // The streamed message is only built when the assertion fails, so describe() is never called on
  // an empty error.
  ASSERT_FALSE(result.error) << result.error->describe();
  EXPECT_TRUE(result.warnings.empty());
  const auto &config = result.config;
  EXPECT_EQ(config.file, kFile);
  EXPECT_THAT(config.workspace_exclude, ElementsAre("build", "vendor/**"));
  EXPECT_THAT(config.lint_globals, ElementsAre(".p.*", "pykw"));
  EXPECT_TRUE(config.format_namespaces);
  EXPECT_EQ(config.format_max_width, 80u);
  EXPECT_EQ(config.format_indent_width, 4u);
  EXPECT_FALSE(config.inlay_hints_parameters);
  EXPECT_FALSE(config.inlay_hints_implicit);
}

TEST(ProjectConfig, EmptyFileGivesDefaults) {
  const auto result = parse_project_config("", kFile);
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_TRUE(result.config.workspace_exclude.empty());
  EXPECT_TRUE(result.config.lint_globals.empty());
  EXPECT_FALSE(result.config.format_namespaces);
  // The widths are unset rather than zero by default, while both inlay-hint flags default to true.
  EXPECT_FALSE(result.config.format_max_width);
  EXPECT_FALSE(result.config.format_indent_width);
  EXPECT_TRUE(result.config.inlay_hints_parameters);
  EXPECT_TRUE(result.config.inlay_hints_implicit);
}

TEST(ProjectConfig, UnknownKeysAreWarningsNamingTheKey) {
  const auto result = parse_project_config(R"([lint]
globals = ["a"]
global = ["b"]
[format]
max_width = 90
[misc]
x = 1
)",
                                           kFile);
  ASSERT_FALSE(result.error);
  // The known keys still apply.
  EXPECT_THAT(result.config.lint_globals, ElementsAre("a"));
  ASSERT_EQ(result.warnings.size(), 3u);
  EXPECT_EQ(result.warnings[0].describe(), "line 5: unknown key `format.max_width`");
  EXPECT_EQ(result.warnings[1].describe(), "line 3: unknown key `lint.global`");
  EXPECT_THAT(result.warnings[2].describe(), HasSubstr("unknown key `misc`"));
}

TEST(ProjectConfig, MalformedFilesAreErrorsWithLineAndReason) {
  struct Case {
    std::string text;
    uint32_t line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"[lint]\nglobals = [\"a\", \"b\"\n", 3, "missing array separator"},
      {"[format]\nmax-width = = 4\n", 2, "unknown value"},
      {"[format]\n[format]\n", 2, "already exists"},
      {"[lint]\nglobals = \"pykw\"\n", 2, "`lint.globals` must be an array of strings"},
      {"[lint]\nglobals = [\"a\",\n  1]\n", 3, "`lint.globals` must be an array of strings"},
      {"[format]\nnamespaces = \"yes\"\n", 2, "`format.namespaces` must be true or false"},
      {"[editor]\ninlay-hints-implicit = 0\n", 2,
       "`editor.inlay-hints-implicit` must be true or false"},
      {"[format]\n\nmax-width = 0\n", 3, "`format.max-width` must be an integer from 20 to 1000"},
      {"[format]\nindent-width = 2.5\n", 2, "`format.indent-width` must be an integer"},
      {"lint = 1\n", 1, "`lint` must be a table"},
      {"[lint]\nglobals = [\"\xff\"]\n", 2, "invalid utf8"},
      // Nesting that would exhaust the reader's stack is refused before reading.
      {"\na = " + std::string(100000, '[') + std::string(100000, ']') + "\n", 2, "nested more"},
      {"a = " + std::string(100000, '{') + "\n", 1, "nested more"},
      {"a" + std::string(200000, '.') + " = 1\n", 1, "nested more"},
  };
  for (const auto &c : cases) {
    const auto result = parse_project_config(c.text, kFile);
    const auto shown = c.text.substr(0, 40);
    ASSERT_TRUE(result.error) << shown;
    EXPECT_EQ(result.error->line, c.line) << shown << " -> " << result.error->reason;
    EXPECT_THAT(result.error->reason, HasSubstr(c.reason)) << shown;
    // Reasons never contain a newline, so each error stays on one line wherever it is shown.
    EXPECT_EQ(result.error->reason.find('\n'), std::string::npos) << shown;
  }
}

// The nesting pre-scan skips brackets inside comments, basic, literal and multi-line strings; each
// holds 100 "[" that would otherwise count.
TEST(ProjectConfig, BracketsInStringsAndCommentsAreNotNesting) {
  const std::string deep(100, '[');
  const auto result = parse_project_config("# " + deep + "\n[lint]\nglobals = [\"" + deep +
                                               "\", '" + deep + "', \"\"\"\n" + deep + "\"\"\"]\n",
                                           kFile);
  ASSERT_FALSE(result.error) << result.error->describe();
  EXPECT_THAT(result.config.lint_globals, ElementsAre(deep, deep, deep));
}

// globals were read before the bad max-width line, yet an error discards them; only file survives.
TEST(ProjectConfig, AnErrorDropsEverySetting) {
  const auto result =
      parse_project_config("[lint]\nglobals = [\"a\"]\n[format]\nmax-width = \"wide\"\n", kFile);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.config.lint_globals.empty());
  EXPECT_EQ(result.config.file, kFile);
}

TEST(ProjectConfig, ExcludePatternsAreRelativeToTheFileAndCoverDirectories) {
  const auto result = parse_project_config(
      "[workspace]\nexclude = [\"build\", \"./vendor/\", \"**/gen/*.q\", \"/docs/*.k\", \"[\"]\n",
      kFile);
  ASSERT_FALSE(result.error);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_THAT(result.warnings[0].reason, HasSubstr("`[`"));
  const auto &config = result.config;
  struct Case {
    const char *path;
    bool excluded;
  };
  for (const auto &c : std::vector<Case>{
           {"/proj/build/a.q", true},
           {"/proj/build", true},
           {"/proj/src/build/a.q", false}, // "build" is anchored at the file's directory
           {"/proj/vendor/x/y.q", true},
           {"/proj/src/gen/a.q", true},
           {"/proj/gen/a.q", true},
           {"/proj/src/gen/a.k", false},
           {"/proj/docs/a.k", true},
           {"/proj/docs/sub/a.k", false},
           {"/proj/buildx/a.q", false},
           {"/elsewhere/build/a.q", false},
           {"/proj", false},
       }) {
    EXPECT_EQ(config.excludes(c.path), c.excluded) << c.path;
  }
}

class ProjectConfigFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart, and removing first clears a directory left by an
    // earlier run.
    root_ = std::filesystem::temp_directory_path() /
            ("tarvik-config-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "a" / "b" / "c");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(ProjectConfigFiles, FoundInTheDirectoryOrTheNearestParent) {
  const auto before = find_project_config(root_ / "a" / "b" / "c");
  // Before any file exists the search may reach a tarvik.toml above the temp directory; only one
  // inside root_ would be wrong.
  EXPECT_TRUE(!before || !before->string().starts_with(root_.string()));
  write(root_ / "tarvik.toml", "");
  write(root_ / "a" / "b" / "tarvik.toml", "");
  write(root_ / "a" / "b" / "c" / "f.q", "");
  EXPECT_EQ(find_project_config(root_ / "a" / "b" / "c"), root_ / "a" / "b" / "tarvik.toml");
  EXPECT_EQ(find_project_config(root_ / "a" / "b" / "c" / "f.q"),
            root_ / "a" / "b" / "tarvik.toml");
  // A file, a "." component or a path not on disk all start the search from their containing
  // directory.
  EXPECT_EQ(find_project_config(root_ / "a" / "b" / "."), root_ / "a" / "b" / "tarvik.toml");
  EXPECT_EQ(find_project_config(root_ / "a"), root_ / "tarvik.toml");
  // A path that does not exist (yet) still finds its directory's file.
  EXPECT_EQ(find_project_config(root_ / "a" / "new.q"), root_ / "tarvik.toml");
}

TEST_F(ProjectConfigFiles, UnreadableFileIsAnErrorWithoutLine) {
  auto missing = read_project_config(root_ / "tarvik.toml");
  ASSERT_TRUE(missing.error);
  // A missing file's error is the system message alone, with no line prefix.
  EXPECT_EQ(missing.error->describe(), "No such file or directory");
  std::filesystem::create_directory(root_ / "dir.toml");
  auto directory = read_project_config(root_ / "dir.toml");
  ASSERT_TRUE(directory.error);
  EXPECT_EQ(directory.error->line, 0u);

  write(root_ / "tarvik.toml", "[format]\nindent-width = 3\n");
  auto good = read_project_config(root_ / "tarvik.toml");
  ASSERT_FALSE(good.error);
  EXPECT_EQ(good.config.format_indent_width, 3u);
  // root() is the directory holding the file.
  EXPECT_EQ(good.config.root(), root_);
}

} // namespace
} // namespace tarvik
