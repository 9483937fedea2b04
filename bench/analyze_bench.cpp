// Cost of analysing a document compared with parsing it, and how analysing many documents one
// after another scales.
//
// The input is generated q in the shape of real scripts: namespaces, functions with and without
// parameter lists, locals, control flow, queries, tables, dictionaries, comments and calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzer/Analyzer.h"
#include "tarvik_grammars.h"

namespace {

// One block of about 25 lines; `n` makes its names distinct.
void append_block(std::string &out, size_t n) {
  out += fmt::format("/ helpers for part {}\n", n);
  out += fmt::format("\\d .p{}\n", n % 7);
  out += fmt::format("scale{}:{{[x;factor] r:x*factor; r+1}}\n", n);
  out += fmt::format("mid{}:{{[t;s] select avg px, sum size by sym from t where sym in s}}\n", n);
  out += "\\d .\n";
  out += fmt::format("cfg{}:`host`port`user!(`localhost;5000+{};`admin)\n", n, n % 100);
  out += fmt::format("trades{}:([] sym:`a`b`c; px:1.5 2.5 3.5; size:100 200 300)\n", n);
  out += fmt::format("step{}:{{[state;msg]\n", n);
  out += "  n:count msg;\n";
  out += "  if[n>10; :state];\n";
  out += "  acc:state,msg;\n";
  out += "  {x+y} over acc}\n";
  out += fmt::format("stats{}:{{avg x; dev x; max x}}\n", n);
  out += fmt::format("run{}:{{[a;b;c_]\n", n);
  out += "  res:a+b;\n";
  out += "  res:res*2;\n";
  out += "  tmp:til 10;\n";
  out += "  res}\n";
  out += fmt::format("v{}:exec px from trades{} where size>150\n", n, n);
  out += fmt::format("w{}:update px:px*2 from trades{}\n", n, n);
  out += fmt::format("x{}:scale{}[3;4];y{}:run{}[1;2;3]\n", n, n, n, n);
  out += fmt::format("z{}:{{[p] p each 1 2 3}}[neg]\n", n);
  out += fmt::format("s{}:\"text with ; and \\\"quotes\\\"\"\n", n);
  out += fmt::format("l{}:(1;`a;\"b\";2.5)\n", n);
  out += fmt::format("d{}:.z.p\n", n);
}

std::string realistic_q(size_t lines) {
  std::string out;
  size_t n = 0;
  while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
    append_block(out, n++);
  }
  return out;
}

TSTree *parse(TSParser *parser, const std::string &text) {
  return ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
}

const std::string &ten_thousand_lines() {
  static const std::string text = realistic_q(10000);
  return text;
}

void BM_RawParse(benchmark::State &state) {
  const std::string &text = ten_thousand_lines();
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  for (auto _ : state) {
    TSTree *tree = parse(parser, text);
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A full analysis each time: the analyzer is told not to take over its previous analysis of the
// unchanged text.
void BM_Analyze(benchmark::State &state) {
  const std::string &text = ten_thousand_lines();
  tarvik::Analyzer analyzer;
  analyzer.set_from_scratch(true);
  size_t diagnostics = 0;
  for (auto _ : state) {
    auto result = analyzer.analyze("file:///bench/big.q", "q", text);
    diagnostics = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// This thread's CPU time: the machine is shared, so wall time would charge other processes' work
// to whichever side happened to be running.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both in each iteration, timed separately: the counter is analysis time over raw parse time.
void BM_AnalyzeOverParse(benchmark::State &state) {
  const std::string &text = ten_thousand_lines();
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  tarvik::Analyzer analyzer;
  analyzer.set_from_scratch(true); // a full analysis each time, as of a new document
  double parsing = 0;
  double analysing = 0;
  for (auto _ : state) {
    // The parse side includes freeing its tree, as each analysis frees the document's previous
    // tree when it stores the new one.
    double t0 = thread_seconds();
    TSTree *tree = parse(parser, text);
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
    double t1 = thread_seconds();
    auto result = analyzer.analyze("file:///bench/big.q", "q", text);
    double t2 = thread_seconds();
    benchmark::DoNotOptimize(result);
    parsing += t1 - t0;
    analysing += t2 - t1;
  }
  ts_parser_delete(parser);
  state.counters["ratio"] = analysing / parsing;
}

// A one-character edit in the middle of the document, typed and removed in turn, against a raw
// from-scratch parse of the same text: the re-parse reuses the document's previous tree, and the
// analysis walks only the top-level statements the edit reached. The counter is the ratio of the
// two.
void BM_OneCharEditOverParse(benchmark::State &state) {
  const std::string &text = ten_thousand_lines();
  size_t at = text.size() / 2;
  while (text[at] < '0' || text[at] > '9') {
    ++at;
  }
  const std::string edited = text.substr(0, at + 1) + "7" + text.substr(at + 1);
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  tarvik::Analyzer analyzer;
  analyzer.analyze("file:///bench/big.q", "q", text);
  double parsing = 0;
  double analysing = 0;
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    const std::string &next = typed ? edited : text;
    double t0 = thread_seconds();
    TSTree *tree = parse(parser, next);
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
    double t1 = thread_seconds();
    auto result = analyzer.analyze("file:///bench/big.q", "q", next);
    double t2 = thread_seconds();
    benchmark::DoNotOptimize(result);
    parsing += t1 - t0;
    analysing += t2 - t1;
  }
  ts_parser_delete(parser);
  state.counters["ratio"] = analysing / parsing;
}

// A change that replaces the whole text by a different one of the same shape, in turn, against
// a raw from-scratch parse of the new text: nothing of the previous tree can be reused.
void BM_WholeTextChangeOverParse(benchmark::State &state) {
  const std::string &text = ten_thousand_lines();
  std::string other;
  for (size_t n = 100000; std::count(other.begin(), other.end(), '\n') < 10000; ++n) {
    append_block(other, n);
  }
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  tarvik::Analyzer analyzer;
  analyzer.analyze("file:///bench/big.q", "q", text);
  double parsing = 0;
  double analysing = 0;
  bool swapped = false;
  for (auto _ : state) {
    swapped = !swapped;
    const std::string &next = swapped ? other : text;
    double t0 = thread_seconds();
    TSTree *tree = parse(parser, next);
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
    double t1 = thread_seconds();
    auto result = analyzer.analyze("file:///bench/big.q", "q", next);
    double t2 = thread_seconds();
    benchmark::DoNotOptimize(result);
    parsing += t1 - t0;
    analysing += t2 - t1;
  }
  ts_parser_delete(parser);
  state.counters["ratio"] = analysing / parsing;
}

// A fresh analyzer analyses `documents` different 50-line documents one after another, as the
// workspace indexer does; the time per document must not grow with the number of documents.
void BM_ManyDocuments(benchmark::State &state) {
  const auto documents = static_cast<size_t>(state.range(0));
  std::vector<std::string> texts;
  for (size_t i = 0; i < documents; ++i) {
    std::string text;
    append_block(text, i);
    append_block(text, i + documents);
    texts.push_back(std::move(text));
  }
  for (auto _ : state) {
    tarvik::Analyzer analyzer;
    for (size_t i = 0; i < documents; ++i) {
      benchmark::DoNotOptimize(
          analyzer.analyze(fmt::format("file:///bench/doc{}.q", i), "q", texts[i]));
    }
  }
  state.counters["per_document_us"] = benchmark::Counter(
      static_cast<double>(documents) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCharEditOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTextChangeOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyDocuments)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
