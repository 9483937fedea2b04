// The program's logger: records go to standard error, one line each, as
//
//   2024-05-01T12:34:56Z INFO  tarvik::server: creating tarvik
//
// (UTC timestamp to the second, level, target, message).
//
// Which records are written is decided per target by a filter read from TARVIK_LOG, in the
// syntax of env-filter loggers: comma-separated directives, each either a bare level (the
// default for every target) or `target=level`. A target directive covers that target and every
// target below it (`tarvik` covers `tarvik::server`, but not `tarvikx`); the most specific
// directive wins. Without any directive only error records are written. TARVIK_LOG_STYLE
// chooses colour: "always", "never", anything else colours only when stderr is a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tarvik::log {

// Ordered from most to least severe; `off` admits nothing.
enum class Level { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// Parses "error", "warn"/"warning", "info", "debug", "trace" or "off" (any case).
std::optional<Level> parse_level(std::string_view text);

struct Filter {
  // Level for targets no directive names; error when the filter has no bare level.
  Level default_level = Level::error;
  // `target=level` directives; a later directive for the same target replaces an earlier one.
  std::vector<std::pair<std::string, Level>> directives;

  // The most verbose level admitted for `target`.
  Level max_level(std::string_view target) const;
  bool admits(std::string_view target, Level level) const {
    return level != Level::off && level <= max_level(target);
  }
};

// Parses a filter. Directives that are neither a level nor `target=level` are skipped; a bare
// name that is not a level selects every level of that target, as env-filter loggers do.
Filter parse_filter(std::string_view text);

enum class Style { automatic, always, never };
Style parse_style(std::string_view text);

// Installs the logger with a filter and colour style. Call once at start-up, before any other
// thread logs; until then the default filter (error only, automatic colour) is in effect.
void init(Filter filter, Style style);

// Installs the logger from TARVIK_LOG and TARVIK_LOG_STYLE.
void init_from_env();

bool enabled(std::string_view target, Level level);

// Writes one record without consulting the filter.
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  if (enabled(target, level)) {
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  log(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  log(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  log(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  log(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
  log(Level::trace, target, format, std::forward<Args>(args)...);
}

} // namespace tarvik::log
