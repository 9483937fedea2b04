// Incremental re-parsing of arbitrary edits. The input is an old text and a new text separated
// by the first 0xFF byte (without one, the new text is the old text with its middle byte
// removed). Both are parsed from scratch, then the new text is re-parsed from the old tree
// edited by the difference of the two texts; the two trees of the new text must be identical,
// node by node, in the q and in the k grammar.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analyzer/Reparse.h"
#include "tarvik_grammars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tarvik;
  static TSParser *parser = ts_parser_new();
  if (size > (1u << 16)) {
    return 0;
  }
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::string_view old_text = input;
  std::string new_storage;
  std::string_view new_text;
  if (size_t split = input.find('\xFF'); split != std::string_view::npos) {
    old_text = input.substr(0, split);
    new_text = input.substr(split + 1);
  } else {
    new_storage = std::string(input);
    if (!new_storage.empty()) {
      new_storage.erase(new_storage.size() / 2, 1);
    }
    new_text = new_storage;
  }
  for (const TSLanguage *language : {tree_sitter_q(), tree_sitter_k()}) {
    if (language == nullptr || !ts_parser_set_language(parser, language)) {
      continue;
    }
    TSTree *old_tree = reparse(parser, nullptr, {}, old_text);
    TSTree *incremental = reparse_from(parser, old_tree, old_text, new_text);
    TSTree *fresh = reparse(parser, nullptr, {}, new_text);
    if (old_tree == nullptr || incremental == nullptr || fresh == nullptr) {
      std::abort();
    }
    if (auto difference = tree_difference(incremental, fresh)) {
      std::fprintf(stderr, "incremental and fresh trees differ: %s\n", difference->c_str());
      std::abort();
    }
    ts_tree_delete(old_tree);
    ts_tree_delete(incremental);
    ts_tree_delete(fresh);
  }
  return 0;
}
