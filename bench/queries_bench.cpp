// Workspace indexing and the queries that read its tables, over a generated workspace.
//
// The workspace holds 2,000 q files of 100 lines each (200,000 lines) in 20 folders, plus
// smaller workspaces of 500 and 1,000 files of the same kind, so indexing can be compared across
// sizes. Every file defines functions, variables, a namespace and queries, and uses one global
// function, `helper`, ten times.
//
//   BM_IndexWorkspace/N   index_workspace on N files (expect time proportional to N)
//   BM_RawParse/N         reading and parsing the same N files, nothing else (the floor)
//   BM_Completion, BM_ReferencesOfGlobal, BM_WorkspaceSymbolsAll
//                         queries over the indexed 2,000-file workspace
//
// BM_IndexWorkspace/2000 also reports the resident memory the index added, per MB of source.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "GeneratedWorkspace.h"
#include "analyzer/Analyzer.h"
#include "analyzer/CodeComplete.h"
#include "analyzer/Symbols.h"
#include "analyzer/XRefs.h"
#include "support/Log.h"
#include "support/Url.h"
#include "tarvik_grammars.h"

namespace {

namespace fs = std::filesystem;
using tarvik::bench::workspaces;

size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Bytes of heap in use (small blocks and mapped large blocks). Unlike the resident size this
// drops again when memory is freed, so it measures one iteration's index on its own.
size_t heap_in_use() {
  struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_IndexWorkspace(benchmark::State &state) {
  const auto &ws = workspaces().get(static_cast<size_t>(state.range(0)));
  double heap_per_mb = 0;
  double rss_per_mb = 0;
  const double source_mb = static_cast<double>(ws.bytes) / (1024.0 * 1024.0);
  for (auto _ : state) {
    state.PauseTiming();
    size_t heap_before = heap_in_use();
    size_t rss_before = resident_bytes();
    auto analyzer = std::make_unique<tarvik::Analyzer>();
    analyzer->set_root_uri(tarvik::path_to_file_url(ws.root.string()));
    state.ResumeTiming();
    analyzer->index_workspace();
    state.PauseTiming();
    if (analyzer->workspace().documents.size() != ws.files.size()) {
      state.SkipWithError("not every file was indexed");
    }
    heap_per_mb = (static_cast<double>(heap_in_use()) - static_cast<double>(heap_before)) /
                  (1024.0 * 1024.0) / source_mb;
    // Resident growth only shows on the first index of the process; later ones reuse its pages.
    rss_per_mb = std::max(
        rss_per_mb, (static_cast<double>(resident_bytes()) - static_cast<double>(rss_before)) /
                        (1024.0 * 1024.0) / source_mb);
    analyzer.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(ws.files.size());
  state.counters["source_MB"] = source_mb;
  state.counters["heap_MB_per_source_MB"] = heap_per_mb;
  state.counters["rss_MB_per_source_MB"] = rss_per_mb;
}
BENCHMARK(BM_IndexWorkspace)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_RawParse(benchmark::State &state) {
  const auto &ws = workspaces().get(static_cast<size_t>(state.range(0)));
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  for (auto _ : state) {
    for (const auto &path : ws.files) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      TSTree *tree =
          ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
    }
  }
  ts_parser_delete(parser);
}
BENCHMARK(BM_RawParse)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The 2,000-file workspace, indexed once for the query benchmarks.
tarvik::Analyzer &indexed() {
  static std::unique_ptr<tarvik::Analyzer> analyzer = [] {
    auto a = std::make_unique<tarvik::Analyzer>();
    a->set_root_uri(tarvik::path_to_file_url(workspaces().get(2000).root.string()));
    a->index_workspace();
    return a;
  }();
  return *analyzer;
}

std::string first_file_uri() { return tarvik::path_to_file_url(workspaces().get(2000).files[1]); }

void BM_Completion(benchmark::State &state) {
  auto &analyzer = indexed();
  const std::string uri = first_file_uri();
  size_t items = 0;
  const tarvik::Document &document = *analyzer.document(uri);
  for (auto _ : state) {
    auto result = tarvik::completion(analyzer.workspace(), &document, {3, 3}); // right after "e1_"
    items = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_Completion)->Unit(benchmark::kMillisecond);

void BM_ReferencesOfGlobal(benchmark::State &state) {
  auto &analyzer = indexed();
  const std::string uri = first_file_uri();
  size_t found = 0;
  const tarvik::Document &document = *analyzer.document(uri);
  for (auto _ : state) {
    auto result = tarvik::find_references(analyzer.workspace(), document, {3, 19}); // on "helper"
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  if (found == 0) {
    state.SkipWithError("no references found");
  }
  state.counters["references"] = static_cast<double>(found);
}
BENCHMARK(BM_ReferencesOfGlobal)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSymbolsAll(benchmark::State &state) {
  auto &analyzer = indexed();
  size_t found = 0;
  for (auto _ : state) {
    auto result = tarvik::workspace_symbols(analyzer.workspace(), "");
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["symbols"] = static_cast<double>(found);
}
BENCHMARK(BM_WorkspaceSymbolsAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
