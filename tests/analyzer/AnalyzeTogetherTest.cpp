// Many documents analysed together on a pool must give each document the diagnostics the editor
// gives it: those of `analyze` once every other document is indexed, and leave the same tables.
#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ThreadPool.h"

namespace tarvik {
namespace {

// Names used across documents: a global used before the document defining it comes, a name two
// documents define (each still sees the other's), a local that only counts as used because
// another document defines it as a global, namespaced definitions, a k document, a document
// with a syntax error and declared externals.
const std::vector<SourceDocument> kDocuments = {
    {"file:///w/a.q", SourceLanguage::q, "f:{[x;y] x+helper[x]+missing}\ng:{[p] shared:1; p}\n"},
    {"file:///w/b.q", SourceLanguage::q, "helper:{x+1}\nshared:2\nh:{[v] v+shared+twice}\n"},
    {"file:///w/c.q", SourceLanguage::q,
     "twice:1\n\\d .lib\nutil:{[a] a}\n\\d .\nu:{[z] .lib.util z}\n"},
    {"file:///w/d.q", SourceLanguage::q, "twice:2\nk:{[m] m+.ext.call[m]+unknown_}\n"},
    {"file:///w/e.k", SourceLanguage::k, "kf:{x+helper x}\n"},
    {"file:///w/f.q", SourceLanguage::q, "broken:{[a] a+(}\n"},
};

// What the editor shows: every document indexed in order, then each analysed again.
std::vector<std::vector<lsp::Diagnostic>> one_by_one(Analyzer &analyzer) {
  for (const auto &document : kDocuments) {
    analyzer.analyze(document.uri, document.language, document.text);
  }
  std::vector<std::vector<lsp::Diagnostic>> out;
  for (const auto &document : kDocuments) {
    out.push_back(analyzer.analyze(document.uri, document.language, document.text));
  }
  return out;
}

TEST(AnalyzeTogether, GivesEachDocumentTheDiagnosticsOfTheIndexedWorkspace) {
  ProjectConfig config;
  config.lint_globals = {".ext.*"};
  Analyzer sequential;
  sequential.set_project_config(config);
  const auto expected = one_by_one(sequential);

  // The fixture is only worth something if other documents change the answers: `helper` is
  // found in a.q and e.k only because b.q defines it.
  Analyzer alone;
  const auto a_alone = alone.analyze(kDocuments[0].uri, "q", kDocuments[0].text);
  ASSERT_NE(a_alone, expected[0]);

  for (const size_t threads : {1u, 3u}) {
    ThreadPool pool(threads);
    Analyzer together;
    together.set_project_config(config);
    size_t steps = 0;
    std::mutex mutex;
    const auto got = together.analyze_together(kDocuments, pool, [&] {
      std::lock_guard lock(mutex);
      ++steps;
    });
    EXPECT_EQ(got, expected) << threads << " threads";
    EXPECT_EQ(steps, 2 * kDocuments.size());

    // The tables match too, so queries answer the same afterwards.
    EXPECT_EQ(testing_support::recorded_difference(together, sequential), std::nullopt);
    for (const auto &document : kDocuments) {
      EXPECT_EQ(together.analyze(document.uri, document.language, document.text),
                sequential.analyze(document.uri, document.language, document.text))
          << document.uri;
    }
    EXPECT_EQ(together.find_references(kDocuments[1].uri, 0, 1),
              sequential.find_references(kDocuments[1].uri, 0, 1));
  }
}

} // namespace
} // namespace tarvik
