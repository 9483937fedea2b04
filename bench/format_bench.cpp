// Formatting a large q file compared with parsing it, and how formatting scales with the input.
//
// The input is the formatter's test corpus (functions, queries, tables, comments, long lines,
// namespaces) repeated to at least 10,000 lines (x1), 20,000 (x2) and 40,000 (x4); the damaged
// variant ends in an unclosed function, which makes the formatter check the whole document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formatter/Formatter.h"
#include "tarvik_grammars.h"

namespace {

std::string corpus_lines(size_t lines) {
  std::string unit;
  for (const char *name : {"analytics.q", "comments.q", "long_lines.q", "namespaces.q"}) {
    std::ifstream in(std::filesystem::path(TARVIK_SOURCE_DIR) / "tests/formatter/corpus" / name);
    std::stringstream ss;
    ss << in.rdbuf();
    unit += ss.str();
  }
  // Whole copies of the corpus, so the text ends with a complete statement.
  const auto unit_lines = static_cast<size_t>(std::count(unit.begin(), unit.end(), '\n'));
  std::string out;
  for (size_t count = 0; count < lines; count += unit_lines) {
    out += unit;
  }
  return out;
}

// The same text cut in the middle of its last function body: a document with a syntax error.
std::string damaged_lines(size_t lines) {
  std::string text = corpus_lines(lines);
  text += "broken:{[x]\n  a:x+1;\n";
  return text;
}

TSTree *parse(TSParser *parser, const std::string &text) {
  return ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
}

void BM_Parse(benchmark::State &state) {
  const auto lines = 10000 * static_cast<size_t>(state.range(0));
  const std::string text = state.range(1) != 0 ? damaged_lines(lines) : corpus_lines(lines);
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

// format_document on the stored tree, as the formatting request does; `verify` chooses whether
// rewritten statements are parsed again and checked token by token.
void format(benchmark::State &state, bool verify, bool damaged = false) {
  const auto lines = 10000 * static_cast<size_t>(state.range(0));
  const std::string text = damaged ? damaged_lines(lines) : corpus_lines(lines);
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  TSTree *tree = parse(parser, text);
  size_t edits = 0;
  for (auto _ : state) {
    tarvik::FormatOptions options;
    options.check_tokens = verify;
    tarvik::Formatter formatter(text, 2, options);
    auto result = formatter.format_document(tree);
    edits = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["edits"] = static_cast<double>(edits);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Format(benchmark::State &state) { format(state, true); }
void BM_FormatDamaged(benchmark::State &state) { format(state, true, true); }
void BM_FormatWithoutCheck(benchmark::State &state) { format(state, false); }

BENCHMARK(BM_Parse)->ArgsProduct({{1, 2, 4}, {0}})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatDamaged)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatWithoutCheck)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
