// Many documents analysed at once, for the command line: the same walk and scope checks as
// `analyze`, spread over a worker pool.
//
// Only the scope checks of a document depend on the names other documents define; its walk
// (definitions, namespaces, tokens and the other reports) needs the document alone. So every
// document is first parsed and walked in parallel; then, in the order given, its names enter
// the index; then the queued scope checks of every document run in parallel against the
// complete index. They read the index only: it still counts the document's own names, which
// the check counts out (`AnalysisContext::counted_own`) instead of taking them out.
#include <limits>
#include <memory>

#include "analyzer/AnalysisContext.h"
#include "analyzer/Analyzer.h"
#include "analyzer/SemanticHighlighting.h"
#include "support/ThreadPool.h"

namespace tarvik {
namespace {

// A parser per worker thread and language, made on first use.
TSParser *thread_parser(SourceLanguage language) {
  thread_local ParserPtr q_parser;
  thread_local ParserPtr k_parser;
  ParserPtr &parser = language == SourceLanguage::k ? k_parser : q_parser;
  if (!parser) {
    parser.reset(ts_parser_new());
    ts_parser_set_language(parser.get(), grammar_of(language));
  }
  return parser.get();
}

// One document between the passes. The context refers to the tables beside it and to the
// document's text, which stay where they are until the scope checks are done.
struct Walked {
  TreePtr tree;
  DefinitionMap definitions;
  SignatureTable signatures;
  std::unique_ptr<AnalysisContext> context;
};

} // namespace

std::vector<std::vector<lsp::Diagnostic>>
Analyzer::analyze_together(std::vector<SourceDocument> documents, ThreadPool &pool,
                           const std::function<void()> &progress) {
  const auto report = [&] {
    if (progress) {
      progress();
    }
  };
  std::vector<Walked> walked(documents.size());
  pool.for_each_index(documents.size(), [&](size_t i) {
    const SourceDocument &document = documents[i];
    const SourceLanguage language = document.language;
    Walked &out = walked[i];
    if (document.text.size() <= std::numeric_limits<uint32_t>::max()) {
      out.tree.reset(ts_parser_parse_string(thread_parser(language), nullptr, document.text.data(),
                                            static_cast<uint32_t>(document.text.size())));
    }
    if (out.tree) {
      out.context = std::make_unique<AnalysisContext>(document.text, document.uri,
                                                      kinds_of(grammar_of(language)), name_index_,
                                                      external_globals_);
      walk_document(out.tree.get(), *out.context);
      collect_globals(*out.context);
      store_definitions(*out.context, out.definitions, out.signatures);
    }
    report();
  });

  ++names_version_;
  // The index, in the order `analyze` would have filled it. A document without a tree keeps
  // whatever it had, as `analyze` leaves it.
  for (size_t i = 0; i < documents.size(); ++i) {
    if (walked[i].tree) {
      auto &previous = documents_[documents[i].uri];
      name_index_.remove(previous.definitions);
      previous.definitions.clear();
      name_index_.add(walked[i].definitions);
    }
  }

  std::vector<std::vector<lsp::Diagnostic>> diagnostics(documents.size());
  pool.for_each_index(documents.size(), [&](size_t i) {
    if (walked[i].context) {
      AnalysisContext &context = *walked[i].context;
      context.counted_own = &walked[i].definitions;
      run_scope_checks(context);
      diagnostics[i] = std::move(context.diagnostics);
    }
    report();
  });

  for (size_t i = 0; i < documents.size(); ++i) {
    Walked &result = walked[i];
    if (!result.tree) {
      continue;
    }
    const std::string &uri = documents[i].uri;
    for (auto &[name, help] : result.signatures) {
      signatures_.insert_or_assign(name, std::move(help));
    }
    Document &document = documents_[uri];
    document.namespaces = std::move(result.context->namespace_spans);
    document.tokens = encode_tokens(std::move(result.context->tokens));
    result.context.reset();
    document.definitions = std::move(result.definitions);
    // Records of the walk by top-level nodes are not made here: the next analysis walks all.
    document.top_level = {};
    document.language = documents[i].language;
    document.tree = std::move(result.tree);
    document.text = std::move(documents[i].text);
  }
  return diagnostics;
}

} // namespace tarvik
