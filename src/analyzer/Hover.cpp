// Hover: the catalogue's description of the built-in name under the cursor.
#include <fmt/format.h>

#include "analyzer/Analyzer.h"

namespace tarvik {

std::optional<std::string> Analyzer::hover(const std::string &uri, uint32_t line,
                                           uint32_t character) const {
  auto word = node_info_at(uri, line, character);
  if (!word) {
    return std::nullopt;
  }
  for (const auto &entry : builtins_) {
    if (entry.label == word->text) {
      return fmt::format("/ {}\n{}", entry.detail, entry.documentation);
    }
  }
  return std::nullopt;
}

} // namespace tarvik
