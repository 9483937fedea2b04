// Incremental re-parsing of arbitrary edits. The input is an old text and a new text separated
// by the first 0xFF byte (without one, the new text is the old text with its middle byte
// removed). Both are parsed from scratch, then the new text is re-parsed from the old tree
// edited by the difference of the two texts; the two trees of the new text must be identical,
// node by node, in the q and in the k grammar. The same edit is then analysed twice, once
// taking over the analysis of the old text and once from scratch: the diagnostics and all that
// the analyzers record must be the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analyzer/Analyzer.h"
#include "analyzer/Reparse.h"
#include "tarvik_grammars.h"

namespace {

bool same_spans(const tarvik::NamespaceMap &a, const tarvik::NamespaceMap &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].start_byte != b[i].start_byte || a[i].open != b[i].open) {
      return false;
    }
  }
  return true;
}

// Analyses the old and then the new text in both analyzers (the same sequence, so the tables
// they share across documents match too) and stops on the first difference.
void compare_analyses(std::string_view old_text, std::string_view new_text) {
  using namespace tarvik;
  static Analyzer incremental;
  static Analyzer scratch;
  scratch.set_from_scratch(true);
  for (SourceLanguage language : {SourceLanguage::q, SourceLanguage::k}) {
    const std::string uri = language == SourceLanguage::q ? "file:///f.q" : "file:///f.k";
    incremental.analyze(uri, language, std::string(old_text));
    scratch.analyze(uri, language, std::string(old_text));
    const auto got = incremental.analyze(uri, language, std::string(new_text));
    const auto want = scratch.analyze(uri, language, std::string(new_text));
    const Document *a = incremental.document(uri);
    const Document *b = scratch.document(uri);
    const char *difference = nullptr;
    if (got != want) {
      difference = "diagnostics";
    } else if ((a == nullptr) != (b == nullptr)) {
      difference = "documents";
    } else if (a != nullptr &&
               (a->text != b->text || a->definitions != b->definitions || a->tokens != b->tokens ||
                !same_spans(a->namespaces, b->namespaces))) {
      difference = "recorded tables";
    } else if (a != nullptr && a->top_level.results.signatures != b->top_level.results.signatures) {
      difference = "signatures";
    }
    if (difference != nullptr) {
      std::fprintf(stderr, "incremental and from-scratch analyses differ: %s\n", difference);
      std::abort();
    }
  }
}

} // namespace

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
  compare_analyses(old_text, new_text);
  return 0;
}
