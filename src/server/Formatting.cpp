#include "formatter/FormatDocument.h"
#include "server/Server.h"

namespace tarvik::server {

json Server::formatting(const std::string &uri, uint32_t tab_size) {
  std::vector<lsp::TextEdit> edits;
  {
    // Exclusive although formatting only reads: no update or query runs meanwhile.
    auto analysis = analyzer->write();
    const auto tree = analysis->trees.find(uri);
    const auto text = analysis->texts.find(uri);
    if (tree != analysis->trees.end() && text != analysis->texts.end() && tree->second) {
      // The formatter works on copies of the last analysed tree and text.
      const TreePtr tree_copy(ts_tree_copy(tree->second.get()));
      const std::string text_copy = text->second;
      edits = format_text(text_copy, tree_copy.get(),
                          format_settings(analysis->project_config(), tab_size));
    }
  }
  return edits.empty() ? json(nullptr) : json(edits);
}

} // namespace tarvik::server
