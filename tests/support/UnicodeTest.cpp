#include <gtest/gtest.h>

#include "support/Unicode.h"

namespace tarvik {
namespace {

TEST(Unicode, Utf16LengthCountsCodeUnits) {
  struct Case {
    std::string_view text;
    uint32_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},         // U+00E9, two bytes
      {"\xE2\x82\xAC", 1},     // U+20AC, three bytes
      {"\xF0\x9F\x98\x80", 2}, // U+1F600, surrogate pair
      {"\xFF", 1},             // invalid byte counts as one unit
      {"\xE2\x82", 2},         // truncated sequence: one unit per byte
      {std::string_view("a\0b", 3), 3},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(utf16_length(c.text), c.units) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Unicode, TrimUsesUnicodeWhiteSpaceAndRejectsInvalidUtf8) {
  EXPECT_EQ(trim_unicode(" \t a b \n"), "a b");
  EXPECT_EQ(trim_unicode("\xC2\xA0x\xE3\x80\x80"), "x"); // U+00A0 and U+3000
  EXPECT_EQ(trim_unicode("ok\xFF"), "");
  EXPECT_EQ(trim_unicode("   "), "");
}

TEST(Unicode, AsciiHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("Content-LENGTH \xC3\x89"), "content-length \xC3\x89");
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-length"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_EQ(trim_ascii(" \t x y \r\n"), "x y");
  EXPECT_EQ(trim_ascii(" \t\r\n"), "");
  EXPECT_EQ(trim_ascii_start(" \tx ", " \t"), "x ");
  EXPECT_EQ(trim_ascii_end(" x\r ", " "), " x\r");
}

} // namespace
} // namespace tarvik
