#include <gtest/gtest.h>

#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

TEST(SourceCode, PointAndPositionRoundTrip) {
  // Row 1 holds "é😀x": byte columns 0, 2, 6; UTF-16 characters 0, 1, 3.
  const std::string_view text = "ab\n\xC3\xA9\xF0\x9F\x98\x80x\n";
  struct Case {
    uint32_t column;
    uint32_t character;
  };
  for (auto c : {Case{0, 0}, Case{2, 1}, Case{6, 3}, Case{7, 4}}) {
    auto pos = to_lsp_position(text, 3 + c.column, TSPoint{1, c.column});
    EXPECT_EQ(pos.line, 1u);
    EXPECT_EQ(pos.character, c.character);
    auto point = to_point(text, 1, c.character);
    EXPECT_EQ(point.row, 1u);
    EXPECT_EQ(point.column, c.column);
  }
}

TEST(SourceCode, ReceivedPositionsAreClampedOrPassedThrough) {
  const std::string_view text = "ab\n\xF0\x9F\x98\x80x";
  EXPECT_EQ(to_point(text, 0, 99).column, 2u) << "past the end of the row clamps to its end";
  EXPECT_EQ(to_point(text, 1, 1).column, 0u) << "inside a surrogate pair: start of the character";
  auto beyond = to_point(text, 7, 3);
  EXPECT_EQ(beyond.row, 7u);
  EXPECT_EQ(beyond.column, 3u);
}

TEST(SourceCode, LineIndexPlacesPositionsAsToPointAndCountsCharacters) {
  // Row 0 "aé😀b" (bytes 0,1,3,7), row 1 an invalid byte then "c", row 2 "\r", row 3 empty.
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80"
                                "b\n\xFF"
                                "c\n\r\n";
  const LineIndex lines(text);
  struct Case {
    uint32_t line;
    uint32_t character;
    uint32_t column;     // byte column, as to_point gives it
    uint32_t characters; // characters before the place
  };
  const Case cases[] = {
      {0, 0, 0, 0},  // the start of the text
      {0, 2, 3, 2},  // after a two-byte character
      {0, 3, 3, 2},  // inside the surrogate pair: the place before the emoji
      {0, 4, 7, 3},  // after the emoji: two units, four bytes, one character
      {0, 5, 8, 4},  // the end of the row
      {0, 99, 8, 4}, // past the row's end: clamped before the line feed
      {1, 1, 1, 1},  // an invalid byte is one unit and one character
      {1, 2, 2, 2},  // and the row goes on after it
      {2, 1, 1, 1},  // a carriage return is a character of its row
      {3, 5, 0, 0},  // the empty row after the last line feed
      {9, 4, 4, 4},  // a line past the last row passes through
  };
  for (const Case &c : cases) {
    const TSPoint point = lines.point(c.line, c.character);
    const TSPoint expected = to_point(text, c.line, c.character);
    EXPECT_EQ(point.row, expected.row) << c.line << ":" << c.character;
    EXPECT_EQ(point.column, expected.column) << c.line << ":" << c.character;
    EXPECT_EQ(point.column, c.column) << c.line << ":" << c.character;
    EXPECT_EQ(lines.characters_before(c.line, c.character), c.characters)
        << c.line << ":" << c.character;
  }
}

} // namespace
} // namespace tarvik
