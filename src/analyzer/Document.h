// One document as the analyzer knows it: its text, syntax tree and language, and what its last
// analysis recorded. The features (completion, hover, navigation, symbols, semantic tokens) read
// documents; only an analysis replaces one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct Document {
  SourceLanguage language = SourceLanguage::q;
  std::string text;
  TreePtr tree; // never null once analysed
  DefinitionMap definitions;
  std::vector<lsp::SemanticToken> tokens; // delta-encoded
  NamespaceMap namespaces;                // the namespaces open in each part of the text
};

} // namespace tarvik
