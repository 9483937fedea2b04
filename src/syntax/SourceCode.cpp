#include "syntax/SourceCode.h"

#include <algorithm>

namespace tarvik {

lsp::Position to_lsp_position(std::string_view text, uint32_t byte, TSPoint point) {
  size_t end = std::min<size_t>(byte, text.size());
  size_t line_start = end >= point.column ? end - point.column : 0;
  return {point.row, utf16_length(text.substr(line_start, end - line_start))};
}

lsp::Range to_lsp_range(std::string_view text, TSNode node) {
  return {to_lsp_position(text, ts_node_start_byte(node), ts_node_start_point(node)),
          to_lsp_position(text, ts_node_end_byte(node), ts_node_end_point(node))};
}

TSPoint to_point(std::string_view text, uint32_t line, uint32_t character) {
  // Find the start of row `line`.
  size_t pos = 0;
  for (uint32_t row = 0; row < line; ++row) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      return {line, character};
    }
    pos = nl + 1;
  }
  size_t row_end = text.find('\n', pos);
  if (row_end == std::string_view::npos) {
    row_end = text.size();
  }
  size_t i = pos;
  uint32_t units = 0;
  while (i < row_end && units < character) {
    auto c = decode_utf8(text.substr(0, row_end), i);
    if (units + c.utf16_units > character) {
      break; // inside a surrogate pair: stay at the start of the character
    }
    units += c.utf16_units;
    i += c.bytes;
  }
  return {line, static_cast<uint32_t>(i - pos)};
}

std::string_view node_text(std::string_view text, TSNode node) {
  size_t start = std::min<size_t>(ts_node_start_byte(node), text.size());
  size_t end = std::clamp<size_t>(ts_node_end_byte(node), start, text.size());
  return text.substr(start, end - start);
}

std::string_view trimmed_text(std::string_view text, TSNode node) {
  return trim_unicode(node_text(text, node));
}

} // namespace tarvik
