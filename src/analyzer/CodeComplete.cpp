#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analyzer/CodeComplete.h"
#include "analyzer/NodeInfo.h"

namespace tarvik {
namespace {

// Names starting with "." (.Q.A, .util.f) and plain names are offered apart: the word before
// the cursor decides which of the two families the editor is asking for.
enum class DotFilter { all, dotted, plain };

bool passes(DotFilter filter, std::string_view name) {
  switch (filter) {
  case DotFilter::all:
    return true;
  case DotFilter::dotted:
    return name.starts_with('.');
  case DotFilter::plain:
    return !name.starts_with('.');
  }
  return true;
}

} // namespace

std::vector<lsp::CompletionItem> completion(const Workspace &workspace, const Document *document,
                                            lsp::Position position,
                                            const CancellationToken &cancel) {
  // The word just before the cursor; at the start of a line, the word at the cursor.
  std::optional<NodeInfo> word;
  if (document != nullptr) {
    word = node_info_at(*document,
                        {position.line, position.character == 0 ? 0 : position.character - 1});
  }
  DotFilter filter = DotFilter::all;
  if (word) {
    filter = word->text.starts_with('.') ? DotFilter::dotted : DotFilter::plain;
  }

  const std::vector<const Document *> documents = workspace.sorted_documents();
  size_t candidates = workspace.builtins.size();
  for (const Document *other : documents) {
    candidates += other->definitions.size();
  }
  std::vector<lsp::CompletionItem> items;
  items.reserve(candidates);
  std::unordered_set<std::string_view> offered;
  offered.reserve(candidates);
  for (const auto &entry : workspace.builtins) {
    if (passes(filter, entry.label) && offered.insert(entry.label).second) {
      items.push_back({entry.label, entry.kind, entry.detail});
    }
  }
  // User names: each once, the catalogue's item winning over a user definition of the same name.
  // Documents are taken by URL and names by spelling, so the answer depends only on what is
  // defined, never on the history of the hash tables that hold it.
  std::vector<const DefinitionMap::value_type *> names;
  for (const Document *other : documents) {
    if (cancel.cancelled()) {
      break;
    }
    names.clear();
    for (const auto &entry : other->definitions) {
      names.push_back(&entry);
    }
    std::sort(names.begin(), names.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    for (const auto *entry : names) {
      const auto &[name, records] = *entry;
      if (!offered.insert(name).second || !passes(filter, name)) {
        continue;
      }
      bool function = !records.empty() && records.front().kind == lsp::SymbolKind::Function;
      items.push_back(
          {name, function ? lsp::CompletionItemKind::Method : lsp::CompletionItemKind::Variable,
           std::nullopt});
    }
  }
  return items;
}

} // namespace tarvik
