// One document as the analyzer knows it: its text, syntax tree and language, and what its last
// analysis recorded. The features (completion, hover, navigation, symbols, semantic tokens) read
// documents; only an analysis replaces one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/NameResolution.h"
#include "support/Protocol.h"
#include "syntax/Parse.h"

namespace tarvik {

// Qualified name -> the definitions recorded for it, in walk order.
using DefinitionMap =
    std::unordered_map<std::string, std::vector<lsp::SymbolInformation>, NameHash, std::equal_to<>>;

// What the analysis walk records for a stretch of a document, in walk order. Each kind of result
// is listed here once, and clearing, appending and taking over a part moved by an edit are
// written once for all of them (Document.cpp): a new kind of result is added here alone.
struct WalkResults {
  std::vector<lsp::Diagnostic> diagnostics;        // with the scope checks' reports in their places
  std::vector<lsp::SymbolInformation> definitions; // each under its qualified name
  // The signatures of functions with formal parameters, by function name.
  std::vector<std::pair<std::string, lsp::SignatureHelp>> signatures;
  // The globals the document defines: its top-level definitions and every assignment to a
  // global_identifier.
  std::vector<std::string> globals;
  std::vector<lsp::SemanticToken> tokens; // absolute, in the order found
  NamespaceMap spans;                     // the chain of namespaces of each part of the text

  // How many results of each kind there are: where a part of the results ends.
  struct Sizes {
    uint32_t diagnostics = 0;
    uint32_t definitions = 0;
    uint32_t signatures = 0;
    uint32_t globals = 0;
    uint32_t tokens = 0;
    uint32_t spans = 0;
  };
  Sizes sizes() const;
  void clear();
  // Moves every result of `from` to the end of these, leaving `from` empty.
  void append(WalkResults &from);
  // Moves the results of `from` from `begin` up to `end` to the end of these, moving what has a
  // place down by `rows` rows and `bytes` bytes.
  void take(WalkResults &from, const Sizes &begin, const Sizes &end, int64_t rows, int64_t bytes);
};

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
    // Where its results end in `results`.
    WalkResults::Sizes ends;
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
  WalkResults results;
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
                                          // `top_level.results.signatures`)
  std::vector<lsp::SemanticToken> tokens; // delta-encoded
  NamespaceMap namespaces;                // the namespaces open in each part of the text

  // For the next analysis: the records of the top-level nodes, the globals the document
  // defines, and the analyzer's count of name changes when they were made (see Analyzer).
  TopLevelRecords top_level;
  NameTable globals;
  uint64_t names_version = 0;
};

} // namespace tarvik
