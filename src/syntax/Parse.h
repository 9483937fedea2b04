// Parsing q and k text: the language of a document, decided once from what the client or the
// file system says about it; the grammar of each language; owning handles for trees and
// parsers; and a parser per thread and language, reused across parses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

namespace tarvik {

// The grammar a document is parsed with.
enum class SourceLanguage { q, k };

// The language a client's identifier names: exactly "k" selects k, every other identifier
// (including "", "q" and "K") selects q.
SourceLanguage language_from_id(std::string_view language_id);

// The language of a document known only by its URL (a change carries no identifier): k when
// the URL ends in ".k", q otherwise.
SourceLanguage language_from_url(std::string_view url);

// The language of a file: k for the extension ".k", q for any other or none.
SourceLanguage language_of_path(const std::string &path);

// The grammar of `language`.
const TSLanguage *grammar_of(SourceLanguage language);

// The language whose grammar `grammar` is (the language of a tree, say); nothing for any other.
std::optional<SourceLanguage> language_of_grammar(const TSLanguage *grammar);

struct TreeDeleter {
  void operator()(TSTree *tree) const { ts_tree_delete(tree); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

struct ParserDeleter {
  void operator()(TSParser *parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

// A new parser for `language`. A grammar the runtime rejects (one generated for another ABI)
// stops the process with "Error loading q grammar" or "Error loading k grammar": nothing can be
// parsed without it.
ParserPtr make_parser(SourceLanguage language);

// The calling thread's parser for `language`, made by `make_parser` on first use and kept until
// the thread ends. A parse that has finished leaves nothing behind in the parser, so any code on
// the thread may use it, as long as it does not hold it across a call that parses too.
TSParser *thread_parser(SourceLanguage language);

// `text` parsed from scratch with the thread's parser for `language`; null for a text longer
// than the 4 GiB the parser can address.
TreePtr parse(SourceLanguage language, std::string_view text);

} // namespace tarvik
