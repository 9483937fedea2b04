#include "syntax/SourceCode.h"

#include <algorithm>

namespace tarvik {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Rows shorter than this are converted by scanning them from their start.
constexpr size_t checkpoint_spacing = 256;

// The byte column of the place `character` UTF-16 units into the row of `text` that starts at
// `row_start`, clamped to the row's end and kept out of a surrogate pair.
uint32_t column_in_row(std::string_view text, size_t row_start, uint32_t character) {
  size_t row_end = text.find('\n', row_start);
  if (row_end == std::string_view::npos) {
    row_end = text.size();
  }
  size_t i = row_start;
  uint32_t units = 0;
  while (i < row_end && units < character) {
    auto c = decode_utf8(text.substr(0, row_end), i);
    if (units + c.utf16_units > character) {
      break; // inside a surrogate pair: stay at the start of the character
    }
    units += c.utf16_units;
    i += c.bytes;
  }
  return static_cast<uint32_t>(i - row_start);
}

} // namespace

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
  return {line, column_in_row(text, pos, character)};
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  row_starts_.push_back(0);
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    row_starts_.push_back(nl + 1);
  }
}

TSPoint LineIndex::point(uint32_t line, uint32_t character) const {
  if (line >= row_starts_.size()) {
    return {line, character};
  }
  return {line, column_in_row(text_, row_starts_[line], character)};
}

uint32_t LineIndex::characters_before(uint32_t line, uint32_t character) const {
  if (line >= row_starts_.size()) {
    return character;
  }
  const size_t start = row_starts_[line];
  const size_t end = start + column_in_row(text_, start, character);
  uint32_t characters = 0;
  for (size_t i = start; i < end; i += decode_utf8(text_.substr(0, end), i).bytes) {
    ++characters;
  }
  return characters;
}

std::string_view node_text(std::string_view text, TSNode node) {
  size_t start = std::min<size_t>(ts_node_start_byte(node), text.size());
  size_t end = std::clamp<size_t>(ts_node_end_byte(node), start, text.size());
  return text.substr(start, end - start);
}

std::string_view trimmed_text(std::string_view text, TSNode node) {
  return trim_unicode(node_text(text, node));
}

PositionMap::PositionMap(std::string_view text) : text_(text) {
  ascii_ = std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

lsp::Position PositionMap::position(uint32_t byte, TSPoint point) {
  if (ascii_) {
    return {point.row, point.column};
  }
  // The same row and column arithmetic as `to_lsp_position`.
  size_t end = std::min<size_t>(byte, text_.size());
  size_t row_start = end >= point.column ? end - point.column : 0;
  if (end - row_start < 2 * checkpoint_spacing) {
    return {point.row, utf16_length(text_.substr(row_start, end - row_start))};
  }
  // On a long row, count from the nearest checkpoint before `end`. Checkpoints sit on bytes that
  // do not continue a UTF-8 sequence, so no sequence spans one and the counts add up exactly.
  auto &checkpoints = checkpoints_[row_start];
  if (checkpoints.empty()) {
    checkpoints.push_back({row_start, 0});
  }
  while (checkpoints.back().byte + checkpoint_spacing <= end) {
    size_t next = checkpoints.back().byte + checkpoint_spacing;
    while (next < end && is_continuation_byte(text_[next])) {
      ++next;
    }
    if (next >= end) {
      break;
    }
    const auto &last = checkpoints.back();
    checkpoints.push_back(
        {next, last.units + utf16_length(text_.substr(last.byte, next - last.byte))});
  }
  auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), end,
                                [](size_t b, const Checkpoint &c) { return b < c.byte; });
  const auto &from = *std::prev(after);
  return {point.row, from.units + utf16_length(text_.substr(from.byte, end - from.byte))};
}

lsp::Range PositionMap::range(TSNode node) { return range(node, node); }

lsp::Range PositionMap::range(TSNode from, TSNode to) {
  return {position(ts_node_start_byte(from), ts_node_start_point(from)),
          position(ts_node_end_byte(to), ts_node_end_point(to))};
}

} // namespace tarvik
