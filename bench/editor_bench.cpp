// Cost of the editor features on a large library file, each compared with a raw tree-sitter parse
// of the same text: folding ranges, selection ranges and inlay hints, answered from a document
// analysed once beforehand, as the server answers them.
//
// The input is 10,000 lines shaped like a real library: long `\d .ns` blocks of functions, each
// documented in a block comment or a run of comment lines, with control statements,
// conditionals, queries, tables, dictionaries, calls with arguments and lambdas without a
// parameter list.
//
//   BM_RawParse                    the baseline: parsing the text, nothing else
//   BM_FoldingOverParse            `ratio`: all folding ranges of the document over a parse
//   BM_SelectionRangesOverParse    `ratio`: one request for 1,000 positions (one every ten
//                                  lines) over a parse
//   BM_InlayHintsOverParse         `ratio`: the hints of the whole document over a parse (the
//                                  most a client can ask for)
//   BM_InlayHintsScreenOverParse   `ratio`: the hints of 60 lines in the middle over a parse (a
//                                  client asking for the lines in view)
//
// Each ratio is measured with both sides in every iteration, in this thread's CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzer/Analyzer.h"
#include "analyzer/FoldingRanges.h"
#include "analyzer/InlayHints.h"
#include "analyzer/SelectionRanges.h"
#include "tarvik_grammars.h"

namespace {

// One documented function group of about 50 lines; `n` makes its names distinct.
void append_group(std::string &out, size_t n) {
  out += "/\n";
  out += fmt::format("  Opens connection {} to a process and retries until it answers.\n", n);
  out += "  host: the host name; port: the port number.\n";
  out += "  Returns the handle, or null when every attempt failed.\n";
  out += "\\\n";
  out += fmt::format("connect{}:{{[host;port;tries]\n", n);
  out += "  h:0Ni;\n";
  out += "  i:0;\n";
  out += "  while[(null h)&i<tries;\n";
  out += "    h:@[hopen;`$\":\",host,\":\",string port;{0Ni}];\n";
  out += "    i+:1];\n";
  out += "  if[null h;\n";
  out += "    -2 \"cannot reach \",host;\n";
  out += "    :0Ni];\n";
  out += "  h}\n";
  out += "/ the latest quote per symbol, over the\n";
  out += "/ rows with a positive bid\n";
  out += fmt::format("best{}:{{[t;syms]\n", n);
  out += "  select last bid, last ask by sym from t\n";
  out += "    where sym in syms, bid>0}\n";
  out += fmt::format("quotes{}:([]\n", n);
  out += "  time:`timespan$();\n";
  out += "  sym:`symbol$();\n";
  out += "  bid:`float$();\n";
  out += "  ask:`float$())\n";
  out += fmt::format("limits{}:`bid`ask`size!(0f;\n", n);
  out += "  1e9;\n";
  out += "  1000000)\n";
  out += "/ buy or sell from the sign\n";
  out += fmt::format("side{}:{{$[x>0;\n", n);
  out += "  `buy;\n";
  out += "  x<0;\n";
  out += "  `sell;\n";
  out += "  `none]}\n";
  out += fmt::format("spread{}:{{y-x}}\n", n);
  out += fmt::format("mid{}:{{[b;a] (b+a)%2}}\n", n);
  out += fmt::format("h{}:connect{}[\"localhost\";5000+{};3]\n", n, n, n % 100);
  out += fmt::format("b{}:best{}[quotes{};`a`b`c]\n", n, n, n);
  out += fmt::format("m{}:mid{}[limits{}`bid;\n", n, n, n);
  out += fmt::format("  limits{}`ask]\n", n);
  out += fmt::format("s{}:spread{}[1.5;2.5]\n", n, n);
  out += fmt::format("r{}:ssr[string side{} 1;\"u\";\"U\"]\n", n, n);
  out += fmt::format("append{}:{{[t;x]\n", n);
  out += "  t upsert x;\n";
  out += "  count t}\n";
  out += fmt::format("w{}:append{}[quotes{};\n", n, n, n);
  out += "  (0D00:00:01;`a;1.0;1.1)]\n";
  out += fmt::format("e{}:{{x+y+z}}[1;2;3]\n", n);
  out += fmt::format("apply{}:{{[f;l] f each l}}\n", n);
  out += fmt::format("sq{}:apply{}[{{x*x}};til 10]\n", n, n);
}

std::string library(size_t lines) {
  std::string out = "/ A feed handler library: connections, quotes and limits.\n"
                    "/ Load it with \\l lib/feed.q before the handler starts.\n";
  size_t n = 0;
  while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
    // A namespace every 40 groups (about 2,000 lines), each switched to from the one before.
    if (n % 40 == 0) {
      out += fmt::format("\\d .feed{}\n", n / 40);
    }
    append_group(out, n++);
  }
  out += "\\d .\n";
  return out;
}

const std::string &ten_thousand_lines() {
  static const std::string text = library(10000);
  return text;
}

TSTree *parse(TSParser *parser, const std::string &text) {
  return ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const std::string uri = "file:///bench/lib/feed.q";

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
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// In every iteration, parses the text and answers `feature(analyzer, document)` from a document
// holding the new tree (and the namespaces of an analysis of the same text), as the server
// answers from the tree its last analysis made. Reports the ratio of the two times (the parse
// side includes freeing the tree), and `feature`'s answer size as `items`.
template <typename Feature> void over_parse(benchmark::State &state, Feature &&feature) {
  const std::string &text = ten_thousand_lines();
  tarvik::Analyzer analyzer;
  analyzer.analyze(uri, "q", text);
  const tarvik::Document &analysed = *analyzer.document(uri);
  if (ts_node_has_error(ts_tree_root_node(analysed.tree.get()))) {
    state.SkipWithError("the generated library has a syntax error");
    return;
  }
  tarvik::Document document;
  document.language = tarvik::SourceLanguage::q;
  document.text = text;
  document.namespaces = analysed.namespaces;
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_q());
  double parsing = 0;
  double answering = 0;
  size_t items = 0;
  for (auto _ : state) {
    double t0 = thread_seconds();
    document.tree.reset(parse(parser, text));
    double t1 = thread_seconds();
    items = feature(analyzer, document);
    double t2 = thread_seconds();
    document.tree.reset();
    double t3 = thread_seconds();
    parsing += (t1 - t0) + (t3 - t2);
    answering += t2 - t1;
  }
  ts_parser_delete(parser);
  state.counters["ratio"] = answering / parsing;
  state.counters["items"] = static_cast<double>(items);
}

void BM_FoldingOverParse(benchmark::State &state) {
  over_parse(state, [](const tarvik::Analyzer &, const tarvik::Document &document) {
    auto ranges = tarvik::folding_ranges(document, false);
    benchmark::DoNotOptimize(ranges);
    return ranges.size();
  });
}

void BM_SelectionRangesOverParse(benchmark::State &state) {
  const auto lines = static_cast<uint32_t>(
      std::count(ten_thousand_lines().begin(), ten_thousand_lines().end(), '\n'));
  std::vector<tarvik::lsp::Position> positions;
  for (uint32_t line = 0; line < lines; line += 10) {
    positions.push_back({line, 4});
  }
  over_parse(state, [&](const tarvik::Analyzer &, const tarvik::Document &document) {
    auto chains = tarvik::selection_ranges(document, positions);
    benchmark::DoNotOptimize(chains);
    return chains.size();
  });
}

void BM_InlayHintsOverParse(benchmark::State &state) {
  over_parse(state, [](const tarvik::Analyzer &analyzer, const tarvik::Document &document) {
    auto hints = tarvik::inlay_hints(analyzer.workspace(), document, {{0, 0}, {20000, 0}}, {});
    benchmark::DoNotOptimize(hints);
    return hints.size();
  });
}

// What an editor showing 60 lines in the middle of the file asks for.
void BM_InlayHintsScreenOverParse(benchmark::State &state) {
  over_parse(state, [](const tarvik::Analyzer &analyzer, const tarvik::Document &document) {
    auto hints = tarvik::inlay_hints(analyzer.workspace(), document, {{5000, 0}, {5060, 0}}, {});
    benchmark::DoNotOptimize(hints);
    return hints.size();
  });
}

BENCHMARK(BM_RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldingOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionRangesOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlayHintsOverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlayHintsScreenOverParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
