// Indexing of the workspace below the root URI: a copy of fixtures/workspace in a scratch
// directory, with a link loop and an unreadable directory added at test time.
#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/Log.h"
#include "support/Url.h"

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

namespace fs = std::filesystem;

class WorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "tarvik-ws-XXXXXX").string();
    scratch = ::mkdtemp(templ.data());
    root = scratch / "my work"; // a blank, to be percent-encoded in the URI
    fs::copy(fs::path(TARVIK_SOURCE_DIR) / "tests/analyzer/fixtures/workspace", root,
             fs::copy_options::recursive);
    fs::create_directory_symlink(root, root / "lib" / "loop");
    fs::create_directories(root / "locked");
    std::ofstream(root / "locked" / "hidden.q") << "hidden:1\n";
    fs::permissions(root / "locked", fs::perms::none);
    log::init(log::parse_filter("tarvik::analyzer=info"), log::Style::never);
  }
  void TearDown() override {
    log::init(log::parse_filter(""), log::Style::never);
    std::error_code ec;
    fs::permissions(root / "locked", fs::perms::owner_all, ec);
    fs::remove_all(scratch, ec);
  }

  // Runs the indexer and returns the log lines it wrote.
  std::vector<std::string> index(Analyzer &analyzer) {
    ::testing::internal::CaptureStderr();
    analyzer.index_workspace();
    std::istringstream lines(::testing::internal::GetCapturedStderr());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
      out.push_back(line);
    }
    return out;
  }

  std::string uri(const std::string &relative) {
    return path_to_file_url((root / relative).string());
  }

  fs::path scratch;
  fs::path root;
};

bool contains(const std::string &line, const std::string &piece) {
  return line.find(piece) != std::string::npos;
}

TEST_F(WorkspaceTest, AnalysesEveryQAndKFileOnce) {
  Analyzer analyzer;
  analyzer.set_root_uri(path_to_file_url(root.string()));
  ASSERT_TRUE(contains(*analyzer.root_uri(), "my%20work"));
  auto log = index(analyzer);

  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(contains(log[0], "INFO") &&
              contains(log[0], "tarvik::analyzer: analyzing workspace at " + root.string()))
      << log[0];

  // Files analysed, in the order analysed: q files first (name order), then k files.
  std::vector<std::string> analysed;
  const std::string prefix = "tarvik::analyzer: analyzing file://";
  for (const auto &line : log) {
    auto at = line.find(prefix);
    if (at != std::string::npos) {
      analysed.push_back(line.substr(at + prefix.size() - std::string("file://").size()));
    }
  }
  std::vector<std::string> expected = {uri("a.q"), uri("lib/b.q"), uri("tmp/t.q")};
  if (::geteuid() == 0) {
    // Permission bits do not stop root: the locked directory is read too.
    expected.push_back(uri("locked/hidden.q"));
    std::sort(expected.begin(), expected.end());
  }
  expected.push_back(uri("c.k"));
  EXPECT_EQ(analysed, expected);

  // One warning for the file that is not UTF-8, and nothing else warned about.
  auto warnings = std::count_if(log.begin(), log.end(),
                                [](const std::string &l) { return contains(l, "WARN"); });
  EXPECT_EQ(warnings, 1);
  auto warning = std::find_if(log.begin(), log.end(),
                              [](const std::string &l) { return contains(l, "WARN"); });
  ASSERT_NE(warning, log.end());
  EXPECT_TRUE(contains(*warning, "tarvik::analyzer: Failed to read " + (root / "bad.q").string() +
                                     ": stream did not contain valid UTF-8"))
      << *warning;
  EXPECT_FALSE((analyzer.document(uri("bad.q")) != nullptr));
  EXPECT_FALSE((analyzer.document(uri("notes.txt")) != nullptr));

  // Definitions of files never opened take part in completion and navigation.
  const std::string open = "file:///elsewhere/main.q";
  analyzer.analyze(open, "q", "libB 1\n");
  auto items = ask::completion(analyzer, open, 0, 0); // nothing typed yet
  auto has = [&](const std::string &label) {
    return std::any_of(items.begin(), items.end(),
                       [&](const lsp::CompletionItem &i) { return i.label == label; });
  };
  EXPECT_TRUE(has("libB"));
  EXPECT_TRUE(has("fromA"));
  EXPECT_TRUE(has("kfun"));
  EXPECT_TRUE(has("inTmp"));
  auto definition = ask::goto_definition(analyzer, open, 0, 1);
  ASSERT_EQ(definition.size(), 1u);
  EXPECT_EQ(definition[0].uri, uri("lib/b.q"));
  auto help = ask::signature_help(analyzer, uri("a.q"), 1, 7);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->signatures[0].label, "[p;q]");
  // The indexed k file was parsed as k and recorded its function.
  auto kfun = ask::workspace_symbols(analyzer, "kfun");
  ASSERT_EQ(kfun.size(), 1u);
  EXPECT_EQ(kfun[0].kind, lsp::SymbolKind::Function);
}

TEST_F(WorkspaceTest, RootsThatAreNotLocalDirectoriesIndexNothing) {
  for (std::optional<std::string> root_uri :
       {std::optional<std::string>{},
        std::optional<std::string>{"file://elsewhere" + root.string()},
        std::optional<std::string>{"http://localhost" + root.string()},
        std::optional<std::string>{path_to_file_url((root / "absent").string())},
        std::optional<std::string>{"not a url"}}) {
    Analyzer analyzer;
    analyzer.set_root_uri(root_uri);
    EXPECT_TRUE(index(analyzer).empty()) << root_uri.value_or("(none)");
    EXPECT_TRUE(analyzer.workspace().documents.empty());
  }
  // file://localhost/... names this machine.
  Analyzer analyzer;
  analyzer.set_root_uri("file://localhost" + path_to_file_url(root.string()).substr(7));
  index(analyzer);
  EXPECT_TRUE((analyzer.document(uri("a.q")) != nullptr));
}

} // namespace
} // namespace tarvik
