// The baseline of the server latency benchmark: the median wall time of a from-scratch
// tree-sitter parse of one file, measured in the same run as the server round trips.
//
//     bench_raw_parse FILE [q|k] [ROUNDS]
//
// Prints the median in milliseconds on one line.
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tarvik_grammars.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [q|k] [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool k = argc > 2 && std::string_view(argv[2]) == "k";
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;

  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, k ? tree_sitter_k() : tree_sitter_q());
  std::vector<double> ms;
  for (int i = 0; i <= rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    TSTree *tree =
        ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    ts_tree_delete(tree);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) { // the first round warms the caches
      ms.push_back(took.count());
    }
  }
  ts_parser_delete(parser);
  std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
  std::printf("%.3f\n", ms[ms.size() / 2]);
  return 0;
}
