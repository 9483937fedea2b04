// One document as the analyzer knows it: its text, syntax tree and language, and what its last
// analysis recorded. The features (completion, hover, navigation, symbols, semantic tokens) read
// documents; only an analysis replaces one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/NameResolution.h"
#include "support/Protocol.h"

namespace tarvik {

// The grammar a document is parsed with.
enum class SourceLanguage { q, k };

// The language a client's identifier names: exactly "k" selects k, every other identifier
// (including "", "q" and "K") selects q.
SourceLanguage language_from_id(std::string_view language_id);

// The language of a document known only by its URL (a change carries no identifier): k when
// the URL ends in ".k", q otherwise.
SourceLanguage language_from_url(std::string_view url);

// The grammar of `language`.
const TSLanguage *grammar_of(SourceLanguage language);

struct TreeDeleter {
  void operator()(TSTree *tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

struct ParserDeleter {
  void operator()(TSParser *parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

// Qualified name -> the definitions recorded for it, in walk order.
using DefinitionMap =
    std::unordered_map<std::string, std::vector<lsp::SymbolInformation>, NameHash, std::equal_to<>>;

// What an analysis recorded for each top-level node of a document (a statement, a separator, a
// comment, a namespace block), so that the next analysis of the document can take over the
// results of the nodes that come back unchanged after an edit instead of walking them again.
// The results of all nodes lie in flat arrays, in document order; each node keeps where its
// part of each array ends.
struct TopLevelRecords {
  struct Node {
    uint32_t start_byte = 0;
    uint32_t end_byte = 0;
    // A summary of its subtree's shape, checked beside the parser's changed ranges.
    uint32_t descendants = 0;
    TSSymbol symbol = 0;
    // Where its results end in the arrays below.
    uint32_t diagnostics_end = 0;
    uint32_t definitions_end = 0;
    uint32_t signatures_end = 0;
    uint32_t globals_end = 0;
    uint32_t tokens_end = 0;
    uint32_t spans_end = 0;
    // The namespaces open before and after it (indices into `states`).
    uint32_t state_before = 0;
    uint32_t state_after = 0;
    // What its results depend on besides its own subtree: the named node before it (its kind,
    // and whether it is a comment that turns the checks off), and for `looks_past`, the
    // top-level nodes after it. `row_dependent` results name the row they are written on.
    uint16_t previous_kind = 0;
    bool previous_suppresses = false;
    bool looks_past = false;
    bool row_dependent = false;
  };
  // The namespaces open between two top-level nodes: the innermost one's name (where
  // definitions go) and the chain.
  struct State {
    std::string name;
    NamespaceChain open;
    friend bool operator==(const State &, const State &) = default;
  };

  std::vector<Node> nodes;
  std::vector<lsp::Diagnostic> diagnostics; // scope-check reports in their places
  std::vector<lsp::SymbolInformation> definitions;
  std::vector<std::pair<std::string, lsp::SignatureHelp>> signatures;
  std::vector<std::string> globals;
  std::vector<lsp::SemanticToken> tokens; // absolute
  NamespaceMap spans;
  std::vector<State> states;
  // How many of the nodes the analysis that made the records walked (it took over the others).
  size_t walked = 0;
};

struct Document {
  std::string uri; // its serialized URL
  SourceLanguage language = SourceLanguage::q;
  std::string text;
  TreePtr tree;                           // never null once analysed
  DefinitionMap definitions;              // what it defines (its functions' signatures are in
                                          // `top_level.signatures`)
  std::vector<lsp::SemanticToken> tokens; // delta-encoded
  NamespaceMap namespaces;                // the namespaces open in each part of the text

  // For the next analysis: the records of the top-level nodes, the globals the document
  // defines, and the analyzer's count of name changes when they were made (see Analyzer).
  TopLevelRecords top_level;
  NameTable globals;
  uint64_t names_version = 0;
};

} // namespace tarvik
