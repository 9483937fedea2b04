#include <gtest/gtest.h>

#include "support/Log.h"

namespace tarvik::log {
namespace {

struct Case {
  const char *filter;
  const char *target;
  Level expected;
};

TEST(LogFilter, MaxLevelPerTarget) {
  const Case cases[] = {
      // Unset or without any directive: error only.
      {"", "tarvik", Level::error},
      {" , ,", "tarvik::server", Level::error},
      {"nonsense=loud", "tarvik", Level::error},
      // A bare level is the default for every target.
      {"info", "tarvik::analyzer", Level::info},
      {"TRACE", "other", Level::trace},
      {"warning", "tarvik", Level::warn},
      {"off", "tarvik", Level::off},
      // A target directive covers the target and everything below it, nothing else.
      {"tarvik=debug", "tarvik", Level::debug},
      {"tarvik=debug", "tarvik::server", Level::debug},
      {"tarvik=debug", "tarvikx", Level::error},
      {"tarvik=debug", "other", Level::error},
      {"tarvik::server=info", "tarvik", Level::error},
      // The most specific directive wins, whatever the order.
      {"tarvik::server=trace,tarvik=warn", "tarvik::server", Level::trace},
      {"tarvik=warn,tarvik::server=trace", "tarvik::analyzer", Level::warn},
      {"tarvik::server=off,info", "tarvik::server", Level::off},
      {"info,tarvik::server=off", "tarvik::analyzer", Level::info},
      // Later directives replace earlier ones for the same target; spaces are trimmed.
      {"tarvik=info, tarvik = debug", "tarvik", Level::debug},
      {"error,trace", "x", Level::trace},
      // A bare target name admits every level of that target.
      {"tarvik::analyzer", "tarvik::analyzer", Level::trace},
      {"tarvik::analyzer", "tarvik::server", Level::error},
      // Malformed directives are skipped, the rest still apply.
      {"tarvik=nope,tarvik::server=info", "tarvik::server", Level::info},
      {"=debug", "anything", Level::debug},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(parse_filter(c.filter).max_level(c.target), c.expected)
        << "filter \"" << c.filter << "\" target " << c.target;
  }
}

TEST(LogFilter, AdmitsByLevelOrder) {
  const auto filter = parse_filter("tarvik=info");
  EXPECT_TRUE(filter.admits("tarvik", Level::error));
  EXPECT_TRUE(filter.admits("tarvik", Level::warn));
  EXPECT_TRUE(filter.admits("tarvik::server", Level::info));
  EXPECT_FALSE(filter.admits("tarvik::server", Level::debug));
  EXPECT_FALSE(filter.admits("tarvik", Level::trace));
  EXPECT_FALSE(filter.admits("tarvik", Level::off));
  EXPECT_FALSE(parse_filter("off").admits("tarvik", Level::error));
}

TEST(LogFilter, Style) {
  EXPECT_EQ(parse_style("always"), Style::always);
  EXPECT_EQ(parse_style("never"), Style::never);
  EXPECT_EQ(parse_style("auto"), Style::automatic);
  EXPECT_EQ(parse_style("Always"), Style::automatic);
  EXPECT_EQ(parse_style(""), Style::automatic);
}

} // namespace
} // namespace tarvik::log
