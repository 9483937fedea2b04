/*
 * Builds formatter settings from the project configuration and the editor's tab size, runs one
 * Formatter over a parsed text to get its edits (and, when asked, a count of statements left as
 * written), and applies such edits back to a string. Edit positions are turned into byte offsets
 * line by line, and edits are applied in the order given.
 */
#include "formatter/FormatDocument.h"

#include <algorithm>

#include "formatter/Formatter.h"
#include "syntax/SourceCode.h"

namespace tarvik {

FormatSettings format_settings(const ProjectConfig &config, uint32_t tab_size) {
  FormatSettings settings;
  settings.indent_width = tab_size != 0 ? tab_size : config.format_indent_width.value_or(2);
  settings.max_width = config.format_max_width.value_or(100);
  settings.namespaces = config.format_namespaces;
  return settings;
}

std::vector<lsp::TextEdit> format_text(std::string_view text, const TSTree *tree,
                                       const FormatSettings &settings, FormatReport *report,
                                       const CancellationToken &cancel) {
  FormatOptions options;
  options.max_width = settings.max_width;
  options.indent_width = settings.indent_width;
  options.namespaces = settings.namespaces;
  options.cancel = cancel;
  // The tab size passed is 0, so the Formatter takes its indentation from `options.indent_width`.
  Formatter formatter(text, 0, options);
  auto edits = formatter.format_document(tree);
  if (report != nullptr) {
    // Counts lexical and grammar rejections together with too-deep statements; rejected documents
    // are not counted here.
    report->statements_left = formatter.rejected_statements() + formatter.too_deep_statements();
  }
  return edits;
}

std::string apply_text_edits(std::string_view text, const std::vector<lsp::TextEdit> &edits) {
  // Byte offset of the start of each line, so each position converts in time of its own line.
  std::vector<size_t> line_starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      line_starts.push_back(i + 1);
    }
  }
  const auto offset = [&](const lsp::Position &position) {
    // A line past the last one maps to the end of the text.
    if (position.line >= line_starts.size()) {
      return text.size();
    }
    const size_t start = line_starts[position.line];
    const size_t end =
        position.line + 1 < line_starts.size() ? line_starts[position.line + 1] : text.size();
    const TSPoint point = to_point(text.substr(start, end - start), 0, position.character);
    return std::min(text.size(), start + point.column);
  };
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (const auto &edit : edits) {
    const size_t start = std::max(done, offset(edit.range.start));
    const size_t end = std::max(start, offset(edit.range.end));
    out.append(text.substr(done, start - done));
    out += edit.newText;
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

} // namespace tarvik
