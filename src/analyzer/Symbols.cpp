// Document and workspace symbols from the recorded definitions.
#include <string>
#include <string_view>

#include "analyzer/Analyzer.h"
#include "support/Unicode.h"

namespace tarvik {

std::vector<lsp::SymbolInformation> Analyzer::document_symbols(const std::string &uri) const {
  std::vector<lsp::SymbolInformation> symbols;
  const Document *document = this->document(uri);
  if (document == nullptr) {
    return symbols;
  }
  for (const auto &[name, records] : document->definitions) {
    symbols.insert(symbols.end(), records.begin(), records.end());
  }
  return symbols;
}

std::vector<lsp::SymbolInformation> Analyzer::workspace_symbols(std::string_view query) const {
  const std::string needle = unicode_lower(query);
  std::vector<lsp::SymbolInformation> symbols;
  if (needle.empty()) {
    size_t total = 0;
    for (const auto &[uri, document] : documents_) {
      for (const auto &[name, records] : document.definitions) {
        total += records.size();
      }
    }
    symbols.reserve(total);
  }
  for (const auto &[uri, document] : documents_) {
    for (const auto &[name, records] : document.definitions) {
      for (const auto &record : records) {
        if (needle.empty() || unicode_lower(record.name).find(needle) != std::string::npos) {
          symbols.push_back(record);
        }
      }
    }
  }
  return symbols;
}

} // namespace tarvik
