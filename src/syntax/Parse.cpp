/*
 * Picks the q or k grammar for a document from its client id, URL or path extension, and parses
 * text with a parser kept per thread and language. make_parser binds a grammar and ends the
 * process if the runtime refuses it; thread_parser creates it lazily in thread-local slots; parse
 * gives a whole text to that parser with no old tree, so each parse starts from scratch.
 */
#include "syntax/Parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "support/Log.h"
#include "tarvik_grammars.h"

namespace tarvik {

SourceLanguage language_from_id(std::string_view language_id) {
  return language_id == "k" ? SourceLanguage::k : SourceLanguage::q;
}

SourceLanguage language_from_url(std::string_view url) {
  return url.ends_with(".k") ? SourceLanguage::k : SourceLanguage::q;
}

SourceLanguage language_of_path(const std::string &path) {
  // extension() keeps the dot and compares case-sensitively, so "a.K" and "a" are both q.
  return std::filesystem::path(path).extension() == ".k" ? SourceLanguage::k : SourceLanguage::q;
}

const TSLanguage *grammar_of(SourceLanguage language) {
  return language == SourceLanguage::k ? tree_sitter_k() : tree_sitter_q();
}

std::optional<SourceLanguage> language_of_grammar(const TSLanguage *grammar) {
  if (grammar == nullptr) {
    return std::nullopt;
  }
  if (grammar == tree_sitter_q()) {
    return SourceLanguage::q;
  }
  if (grammar == tree_sitter_k()) {
    return SourceLanguage::k;
  }
  return std::nullopt;
}

ParserPtr make_parser(SourceLanguage language) {
  ParserPtr parser(ts_parser_new());
  const TSLanguage *grammar = grammar_of(language);
  if (grammar == nullptr || !ts_parser_set_language(parser.get(), grammar)) {
    const char *failure =
        language == SourceLanguage::k ? "Error loading k grammar" : "Error loading q grammar";
    // Reported both to the log and to stderr before exiting, since nothing can be parsed without
    // the grammar.
    log::error("tarvik", "{}", failure);
    std::fprintf(stderr, "%s\n", failure);
    std::exit(EXIT_FAILURE);
  }
  return parser;
}

TSParser *thread_parser(SourceLanguage language) {
  thread_local ParserPtr q_parser;
  thread_local ParserPtr k_parser;
  // A reference to the chosen slot, so the assignment below fills the thread_local itself.
  ParserPtr &parser = language == SourceLanguage::k ? k_parser : q_parser;
  if (!parser) {
    parser = make_parser(language);
  }
  return parser.get();
}

TreePtr parse(SourceLanguage language, std::string_view text) {
  // The runtime takes a uint32_t length, so a longer text would be cut short by the cast below.
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return nullptr;
  }
  return TreePtr(ts_parser_parse_string(thread_parser(language), nullptr, text.data(),
                                        static_cast<uint32_t>(text.size())));
}

} // namespace tarvik
