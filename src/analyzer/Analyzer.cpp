#include "analyzer/Analyzer.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include "analyzer/Analysis.h"
#include "analyzer/Catalogue.h"
#include "support/Log.h"
#include "support/ThreadPool.h"

namespace tarvik {
namespace {

constexpr std::string_view log_target = "tarvik::analyzer";

} // namespace

Analyzer::Analyzer()
    : q_parser_(make_parser(SourceLanguage::q)), k_parser_(make_parser(SourceLanguage::k)) {
  const char *setting = std::getenv("TARVIK_FROM_SCRATCH");
  from_scratch_ = setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
  load_catalogue(workspace_.builtins, workspace_.builtin_signatures);
}

std::vector<lsp::Diagnostic> Analyzer::analyze(const std::string &uri, SourceLanguage language,
                                               std::string text) {
  log::info(log_target, "analyzing {}", uri);

  TSParser *parser = language == SourceLanguage::k ? k_parser_.get() : q_parser_.get();
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return {}; // beyond what the parser can address: treated as a parse that yields no tree
  }
  // The document's previous tree is reused when it was parsed with the same language.
  const TSTree *previous = nullptr;
  std::string_view previous_text;
  const Document *old = from_scratch_ ? nullptr : document(uri);
  if (old != nullptr && old->language == language) {
    previous = old->tree.get();
    previous_text = old->text;
  }
  std::optional<TreeChanges> changes;
  TreePtr tree(reparse(parser, previous, previous_text, text, &changes));
  if (!tree) {
    return {};
  }
  auto diagnostics =
      analyze_document(workspace_, uri, language, std::move(text), std::move(tree), changes);
  const TopLevelRecords &records = workspace_.documents.at(uri).top_level;
  log::debug(log_target, "walked {} of {} top-level nodes of {}", records.walked,
             records.nodes.size(), uri);
  return diagnostics;
}

std::vector<std::vector<lsp::Diagnostic>>
Analyzer::analyze_together(std::vector<SourceDocument> documents, ThreadPool &pool,
                           const std::function<void()> &progress) {
  const auto report = [&] {
    if (progress) {
      progress();
    }
  };
  // Parsed and walked in parallel: the walk needs the document alone.
  std::vector<std::unique_ptr<DocumentAnalysis>> analyses(documents.size());
  pool.for_each_index(documents.size(), [&](size_t i) {
    SourceDocument &source = documents[i];
    if (TreePtr tree = parse(source.language, source.text)) {
      analyses[i] = std::make_unique<DocumentAnalysis>(source.uri, source.language,
                                                       std::move(source.text), std::move(tree));
      analyses[i]->walk(workspace_, nullptr, std::nullopt);
    }
    report();
  });

  // The names enter the index in the order given, as one `analyze` after another would enter
  // them. A document without a tree keeps whatever it had, as `analyze` leaves it.
  std::vector<Document *> targets(documents.size(), nullptr);
  for (size_t i = 0; i < documents.size(); ++i) {
    if (analyses[i]) {
      log::info(log_target, "analyzing {}", documents[i].uri);
      targets[i] = &workspace_.documents[documents[i].uri];
      analyses[i]->enter_names(workspace_, *targets[i]);
    }
  }

  // Checked in parallel against the complete index, which they only read.
  pool.for_each_index(documents.size(), [&](size_t i) {
    if (analyses[i]) {
      analyses[i]->check(*targets[i]);
    }
    report();
  });

  std::vector<std::vector<lsp::Diagnostic>> diagnostics(documents.size());
  for (size_t i = 0; i < documents.size(); ++i) {
    if (analyses[i]) {
      diagnostics[i] = analyses[i]->commit(workspace_, *targets[i]);
      analyses[i].reset();
    }
  }
  return diagnostics;
}

void Analyzer::set_external_globals(const std::vector<std::string> &declared) {
  workspace_.externals = ExternalNames(declared);
  ++workspace_.names_version;
}

} // namespace tarvik
