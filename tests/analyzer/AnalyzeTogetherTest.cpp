// Many documents analysed together on a pool must give each document the diagnostics the editor
// gives it: those of `analyze` once every other document is indexed, and leave the same tables.
#include "AnalyzerTestSupport.h"
#include "analyzer/Analyzer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/ThreadPool.h"
#include "support/Url.h"

namespace tarvik {
namespace {

namespace ask = testing_support::ask;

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
    EXPECT_EQ(ask::find_references(together, kDocuments[1].uri, 0, 1),
              ask::find_references(sequential, kDocuments[1].uri, 0, 1));
  }
}

// The editor (one document at a time), start-up indexing and the command line (many together)
// build equal documents, records for the next edit included: an edit after indexing walks only
// what it reaches.
TEST(AnalyzeTogether, EveryPathBuildsTheSameDocuments) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tarvik-paths-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<SourceDocument> documents;
  for (const auto &document : kDocuments) {
    const fs::path path = root / document.uri.substr(document.uri.rfind('/') + 1);
    std::ofstream(path) << document.text;
    documents.push_back({path_to_file_url(path.string()), document.language, document.text});
  }
  // Indexing goes through the files in name order, with the k file last.
  std::stable_partition(documents.begin(), documents.end(),
                        [](const SourceDocument &d) { return d.language == SourceLanguage::q; });

  Analyzer editor;
  for (const auto &document : documents) {
    editor.analyze(document.uri, document.language, document.text);
  }
  for (const auto &document : documents) {
    editor.analyze(document.uri, document.language, document.text);
  }
  Analyzer indexed;
  indexed.set_root_uri(path_to_file_url(root.string()));
  indexed.index_workspace();
  ThreadPool pool(2);
  Analyzer command_line;
  command_line.analyze_together(documents, pool);
  fs::remove_all(root);

  EXPECT_EQ(testing_support::recorded_difference(indexed, editor), std::nullopt);
  EXPECT_EQ(testing_support::recorded_difference(command_line, editor), std::nullopt);
  for (const Analyzer *analyzer : {&editor, &indexed, &command_line}) {
    const Document *b = analyzer->document(documents[1].uri);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->uri, documents[1].uri);
    EXPECT_EQ(b->top_level.nodes.size(), 6u) << "records for each statement and line break";
    EXPECT_TRUE(b->globals.contains("helper"));
  }
  const std::string edited = "helper:{x+2}\nshared:2\nh:{[v] v+shared+twice}\n";
  indexed.analyze(documents[1].uri, SourceLanguage::q, edited);
  editor.analyze(documents[1].uri, SourceLanguage::q, edited);
  EXPECT_LT(indexed.document(documents[1].uri)->top_level.walked, 6u);
  EXPECT_EQ(testing_support::recorded_difference(indexed, editor), std::nullopt);
}

} // namespace
} // namespace tarvik
