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

} // namespace
} // namespace tarvik
