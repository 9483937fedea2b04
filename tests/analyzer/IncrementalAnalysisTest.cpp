// The analysis of an edited document takes over what it can from the previous analysis; its
// answers must be exactly those of an analysis from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
namespace ask = testing_support::ask;
using testing_support::describe;
using testing_support::recorded_difference;

struct File {
  std::string name;
  std::string text;
};

std::vector<File> realistic_files() {
  std::vector<File> files;
  for (const auto &entry :
       fs::directory_iterator(fs::path(TARVIK_SOURCE_DIR) / "tests" / "grammar" / "realistic")) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back(
        {entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(files.begin(), files.end(),
            [](const File &a, const File &b) { return a.name < b.name; });
  return files;
}

// What a user types, and pieces that matter to the analysis across statements: namespace
// blocks, a comment turning the checks off, a top-level exit, lambdas (whose names hold their
// row), definitions and uses of globals, unclosed brackets and strings.
const std::vector<std::string> pieces = {"x",
                                         "a",
                                         ".",
                                         "\n",
                                         " ",
                                         ";",
                                         "{",
                                         "}",
                                         "[",
                                         "]",
                                         "\"",
                                         "/",
                                         ":",
                                         "\r\n",
                                         "\xC3\xA9",
                                         "\\d .ns\n",
                                         "\\d .\n",
                                         "/ tarvik-ignore-linter\n",
                                         "exit 0\n",
                                         "f:{[a;b] a+b}\n",
                                         "g:{x+undefinedName}\n",
                                         "{[y] z:y; y}[1]\n",
                                         "helper:{x}\n",
                                         "k)",
                                         "if[1;:2];3\n"};

// One edit: a piece typed somewhere, a character deleted, a line duplicated or a line removed.
std::string random_edit(std::string text, std::mt19937 &random) {
  const size_t at = random() % (text.size() + 1);
  const size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
  const size_t line_end = std::min(text.find('\n', at), text.size());
  const size_t to = line_end == text.size() ? line_end : line_end + 1;
  switch (random() % 5) {
  case 0:
  case 1:
    return text.insert(at, pieces[random() % pieces.size()]);
  case 2:
    return at < text.size() ? text.erase(at, 1) : text;
  case 3:
    return text.insert(to, text.substr(from, to - from));
  default:
    return text.erase(from, to - from);
  }
}

std::vector<std::string> described(const std::vector<lsp::Diagnostic> &diagnostics) {
  std::vector<std::string> out;
  for (const auto &diagnostic : diagnostics) {
    out.push_back(describe(diagnostic));
  }
  return out;
}

// Groups of three realistic files are opened in two analyzers, one taking over from its
// previous analyses and one analysing from scratch; then random edits of random documents of
// the group. After every edit both answer the same diagnostics and hold the same documents,
// trees, definitions, namespaces, tokens and signatures. The group shares names, so an edit
// in one document changes what the scope checks of the others see.
TEST(IncrementalAnalysis, EqualsFromScratchOnRandomEdits) {
  const auto files = realistic_files();
  ASSERT_GE(files.size(), 3u);
  std::mt19937 random(11);
  size_t taken_over = 0;
  for (size_t group = 0; group + 3 <= files.size(); group += 3) {
    Analyzer incremental;
    Analyzer scratch;
    scratch.set_from_scratch(true);
    std::vector<std::string> uris;
    std::vector<std::string> texts;
    for (size_t i = group; i < group + 3; ++i) {
      uris.push_back("file:///w/" + files[i].name);
      texts.push_back(files[i].text);
      incremental.analyze(uris.back(), language_of_path(files[i].name), texts.back());
      scratch.analyze(uris.back(), language_of_path(files[i].name), texts.back());
    }
    for (int step = 0; step < 60; ++step) {
      const size_t which = random() % uris.size();
      texts[which] = random_edit(texts[which], random);
      const SourceLanguage language = language_of_path(uris[which]);
      const auto got = incremental.analyze(uris[which], language, texts[which]);
      const auto counts = ask::top_level_counts(incremental, uris[which]);
      taken_over += counts.nodes - counts.walked;
      const auto want = scratch.analyze(uris[which], language, texts[which]);
      SCOPED_TRACE(testing::Message() << uris[which] << " step " << step << "\n" << texts[which]);
      ASSERT_EQ(described(got), described(want));
      ASSERT_EQ(recorded_difference(incremental, scratch), std::nullopt);
    }
  }
  EXPECT_GT(taken_over, 0u) << "the edits never let the analysis take anything over";
}

// Edits away from a top-level node that still change its results: the statements after a
// top-level exit (its unreachable range ends at the last one), and a comment turning the checks
// of the next statement off or on. The node is not taken over, and the results are those of an
// analysis from scratch.
TEST(IncrementalAnalysis, ResultsThatDependOnOtherNodes) {
  struct Case {
    const char *name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"statement added after a top-level exit", "a:1\nexit 0\nb:2\na+b\n",
       "a:1\nexit 0\nb:2\na+b\na-b\n"},
      {"statement removed after a top-level exit", "a:1\nexit 0\nb:2\na+b\na-b\n",
       "a:1\nexit 0\nb:2\na+b\n"},
      {"checks turned off", "a:1\n/ tarvik-ignore-linte\n`a`b!1 2 3\na+1\n",
       "a:1\n/ tarvik-ignore-linter\n`a`b!1 2 3\na+1\n"},
      {"checks turned on", "a:1\n/ tarvik-ignore-linter\n{[x;y] x}[1;2]\na+1\n",
       "a:1\n/ tarvik-ignore-lint\n{[x;y] x}[1;2]\na+1\n"},
  };
  for (const auto &c : cases) {
    Analyzer incremental;
    Analyzer scratch;
    scratch.set_from_scratch(true);
    incremental.analyze("file:///w/a.q", SourceLanguage::q, c.before);
    scratch.analyze("file:///w/a.q", SourceLanguage::q, c.before);
    const auto got = incremental.analyze("file:///w/a.q", SourceLanguage::q, c.after);
    const auto want = scratch.analyze("file:///w/a.q", SourceLanguage::q, c.after);
    EXPECT_EQ(described(got), described(want)) << c.name;
    EXPECT_EQ(recorded_difference(incremental, scratch), std::nullopt) << c.name;
    const auto counts = ask::top_level_counts(incremental, "file:///w/a.q");
    EXPECT_LT(counts.walked, counts.nodes) << c.name << ": the edit left other nodes alone";
  }
}

std::string many_functions(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "f" + std::to_string(i) + ":{[a;b] c:a+b; c*helper a}\n";
  }
  return text;
}

// After a small edit only the top-level nodes around it are walked; a change of the globals
// the document defines, or of the names of another document, checks every function again.
TEST(IncrementalAnalysis, WalksOnlyWhatTheEditReaches) {
  const std::string uri = "file:///w/a.q";
  const std::string other = "file:///w/b.q";
  Analyzer analyzer;
  analyzer.analyze(other, SourceLanguage::q, "helper:{x}\n");
  std::string text = many_functions(200);
  analyzer.analyze(uri, SourceLanguage::q, text);
  const size_t all = ask::top_level_counts(analyzer, uri).nodes;
  ASSERT_EQ(ask::top_level_counts(analyzer, uri).walked, all);

  const auto edited_at = [&](const std::string &marker, const std::string &replacement) {
    std::string edited = text;
    edited.replace(edited.find(marker), marker.size(), replacement);
    return edited;
  };
  // Inside a function body: one statement and its neighbours at most.
  text = edited_at("f100:{[a;b] c:a+b", "f100:{[a;b] c:a-b");
  analyzer.analyze(uri, SourceLanguage::q, text);
  EXPECT_LE(ask::top_level_counts(analyzer, uri).walked, 3u);
  // Nothing changed at all.
  analyzer.analyze(uri, SourceLanguage::q, text);
  EXPECT_EQ(ask::top_level_counts(analyzer, uri).walked, 0u);
  // A new global: every function is checked again.
  text = edited_at("f100:", "g100:");
  analyzer.analyze(uri, SourceLanguage::q, text);
  EXPECT_EQ(ask::top_level_counts(analyzer, uri).walked, all);
  // Another document drops a name this one uses: its next analysis, however small the edit,
  // reports every use.
  analyzer.analyze(other, SourceLanguage::q, "other:{x}\n");
  text = edited_at("f7:{[a;b] c:a+b", "f7:{[a;b] c:b+a");
  const auto reports = analyzer.analyze(uri, SourceLanguage::q, text);
  EXPECT_EQ(ask::top_level_counts(analyzer, uri).walked, all);
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const lsp::Diagnostic &d) {
                            return d.message.find("helper") != std::string::npos;
                          }),
            200);
}

} // namespace
} // namespace tarvik
