/*
 * Looks up the word under the cursor among the workspace's built-ins and returns the first entry
 * whose label matches, as hover text, or nothing otherwise.
 */
#include "analyzer/Hover.h"

#include <fmt/format.h>

#include "analyzer/NodeInfo.h"

namespace tarvik {

std::optional<std::string> hover(const Workspace &workspace, const Document &document,
                                 lsp::Position position) {
  auto word = node_info_at(document, position);
  if (!word) {
    return std::nullopt;
  }
  for (const auto &entry : workspace.builtins) {
    if (entry.label == word->text) {
      // Formats the detail after "/ " on the first line, with the documentation on the lines
      // below.
      return fmt::format("/ {}\n{}", entry.detail, entry.documentation);
    }
  }
  return std::nullopt;
}

} // namespace tarvik
