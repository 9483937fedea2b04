/*
 * Keeps the logger's whole state, a Filter plus a spdlog logger writing to standard error, in one
 * immutable State behind an atomic shared pointer. init builds a new State and swaps it in;
 * enabled and write each load the pointer once, so a call that overlaps init sees either the old
 * or the new State as a whole. The header's log functions ask enabled first and format only when
 * it agrees, then call write. The sink's pattern uses a custom `%*` flag to print the level as a
 * five-character word.
 */
#include "support/Log.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "support/Unicode.h"

namespace tarvik::log {
namespace {

// True when `target` is `name` or lies below it (`name::...`).
bool covers(std::string_view name, std::string_view target) {
  // A matching prefix is not enough. For name `tarvik`, target `tarvikx` leaves rest `x` and is
  // rejected, while `tarvik::server` leaves `::server` and is covered.
  if (target.size() < name.size() || target.substr(0, name.size()) != name) {
    return false;
  }
  const auto rest = target.substr(name.size());
  return rest.empty() || rest.substr(0, 2) == "::";
}

// Labels are padded to five characters so messages line up. spdlog's err and any level not listed,
// such as critical, print as ERROR.
const char *level_label(spdlog::level::level_enum level) {
  switch (level) {
  case spdlog::level::trace:
    return "TRACE";
  case spdlog::level::debug:
    return "DEBUG";
  case spdlog::level::info:
    return "INFO ";
  case spdlog::level::warn:
    return "WARN ";
  default:
    return "ERROR";
  }
}

// `%*`: the level as a fixed-width upper-case word.
class LevelFlag : public spdlog::custom_flag_formatter {
public:
  void format(const spdlog::details::log_msg &msg, const std::tm &,
              spdlog::memory_buf_t &dest) override {
    const std::string_view label = level_label(msg.level);
    dest.append(label.data(), label.data() + label.size());
  }
  // The flag holds no state, so a fresh instance serves as the copy spdlog asks for when it clones
  // the formatter.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

// Level::off would also map to err, but write returns before calling this for off.
spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
  case Level::trace:
    return spdlog::level::trace;
  case Level::debug:
    return spdlog::level::debug;
  case Level::info:
    return spdlog::level::info;
  case Level::warn:
    return spdlog::level::warn;
  default:
    return spdlog::level::err;
  }
}

struct State {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
};

std::shared_ptr<const State> make_state(Filter filter, Style style) {
  auto mode = style == Style::always  ? spdlog::color_mode::always
              : style == Style::never ? spdlog::color_mode::never
                                      : spdlog::color_mode::automatic;
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  // UTC time matches the literal `Z` in the pattern. `%^`…`%$` mark the coloured span, which
  // covers only the level.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%SZ %^%*%$ %v");
  sink->set_formatter(std::move(formatter));
  auto logger = std::make_shared<spdlog::logger>("tarvik", std::move(sink));
  // Filtering happens before a record is formatted; the logger itself passes everything.
  logger->set_level(spdlog::level::trace);
  // Every record is flushed as soon as it is written, so lines reach standard error even if the
  // process ends abruptly afterwards.
  logger->flush_on(spdlog::level::trace);
  return std::make_shared<const State>(State{std::move(filter), std::move(logger)});
}

std::atomic<std::shared_ptr<const State>> &current() {
  // The function-local static is initialised once, on first use and thread-safely. Logging before
  // init therefore uses the error-only, automatic-colour default.
  static std::atomic<std::shared_ptr<const State>> state{make_state(Filter{}, Style::automatic)};
  return state;
}

} // namespace

// Matching ignores ASCII case, so `WARN` and `Warning` both give warn. Any other text, including
// the empty string, gives nullopt.
std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"off", Level::off},      {"error", Level::error}, {"warn", Level::warn},
      {"warning", Level::warn}, {"info", Level::info},   {"debug", Level::debug},
      {"trace", Level::trace}};
  for (const auto &[name, level] : names) {
    if (equals_ignoring_ascii_case(text, name)) {
      return level;
    }
  }
  return std::nullopt;
}

// The longest covering directive wins. With `tarvik=info,tarvik::server=debug`, target
// `tarvik::server::io` is covered by both (lengths 6 and 14) and gets debug. `tarvik::lint` gets
// info, and `other` falls back to default_level.
Level Filter::max_level(std::string_view target) const {
  Level level = default_level;
  size_t best = 0;
  bool matched = false;
  for (const auto &[name, directive_level] : directives) {
    // `>=` lets a later directive for the same target replace an earlier one.
    if (covers(name, target) && (!matched || name.size() >= best)) {
      level = directive_level;
      best = name.size();
      matched = true;
    }
  }
  return level;
}

Filter parse_filter(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto directive = trim_ascii(text.substr(0, comma));
    // After the last comma find returns npos; emptying text then ends the loop once this piece is
    // handled.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (directive.empty()) {
      continue;
    }
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(directive)) {
        filter.default_level = *level;
      } else if (directive.find_first_of(" []{}/\"") == std::string_view::npos) {
        filter.directives.emplace_back(std::string(directive), Level::trace);
      }
      continue;
    }
    const auto target = trim_ascii(directive.substr(0, equals));
    const auto level = parse_level(trim_ascii(directive.substr(equals + 1)));
    // A directive with an unknown level, or with such characters in its target, is dropped whole.
    // `=warn`, with its empty target, sets the default instead.
    if (!level || target.find_first_of(" []{}/\"=") != std::string_view::npos) {
      continue;
    }
    if (target.empty()) {
      filter.default_level = *level;
    } else {
      filter.directives.emplace_back(std::string(target), *level);
    }
  }
  return filter;
}

Style parse_style(std::string_view text) {
  // Matches are exact and case-sensitive; anything else, including empty text, gives automatic.
  if (text == "always") {
    return Style::always;
  }
  if (text == "never") {
    return Style::never;
  }
  return Style::automatic;
}

// A reader that loaded the previous State keeps it alive through its shared pointer until it
// finishes.
void init(Filter filter, Style style) { current().store(make_state(std::move(filter), style)); }

void init_from_env() {
  const char *filter = std::getenv("TARVIK_LOG");
  const char *style = std::getenv("TARVIK_LOG_STYLE");
  // An unset variable reads as empty. An empty filter keeps error-only output, and an empty style
  // gives automatic colour.
  init(parse_filter(filter ? filter : ""), parse_style(style ? style : ""));
}

bool enabled(std::string_view target, Level level) {
  return current().load()->filter.admits(target, level);
}

void write(Level level, std::string_view target, std::string_view message) {
  // write does not consult the filter. The record prints as `target: message` after the timestamp
  // and level.
  if (level == Level::off) {
    return;
  }
  const auto state = current().load();
  state->logger->log(to_spdlog(level), "{}: {}", target, message);
}

} // namespace tarvik::log
