#include <string>
#include <string_view>

#include "analyzer/Symbols.h"
#include "support/Unicode.h"

namespace tarvik {

std::vector<lsp::SymbolInformation> document_symbols(const Document &document) {
  std::vector<lsp::SymbolInformation> symbols;
  for (const auto &[name, records] : document.definitions) {
    symbols.insert(symbols.end(), records.begin(), records.end());
  }
  return symbols;
}

std::vector<lsp::SymbolInformation> workspace_symbols(const Workspace &workspace,
                                                      std::string_view query,
                                                      const CancellationToken &cancel) {
  const std::string needle = unicode_lower(query);
  std::vector<lsp::SymbolInformation> symbols;
  if (needle.empty()) {
    size_t total = 0;
    for (const auto &[uri, document] : workspace.documents) {
      for (const auto &[name, records] : document.definitions) {
        total += records.size();
      }
    }
    symbols.reserve(total);
  }
  for (const auto &[uri, document] : workspace.documents) {
    if (cancel.cancelled()) {
      break;
    }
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
