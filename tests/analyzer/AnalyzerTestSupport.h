// Helpers shared by the analyzer tests: a compact text form of diagnostics, so a whole list of
// them (every member included) can be compared in one assertion.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzer/Analyzer.h"

namespace tarvik::testing_support {

// One reference or definition on one line, compared and printed as "uri:line:start-end".
struct Spot {
  std::string uri;
  uint32_t line, start, end;
  friend bool operator==(const Spot &, const Spot &) = default;
  friend std::ostream &operator<<(std::ostream &os, const Spot &s) {
    return os << s.uri << ":" << s.line << ":" << s.start << "-" << s.end;
  }
};

inline std::string describe(const lsp::Range &range) {
  return fmt::format("{}:{}-{}:{}", range.start.line, range.start.character, range.end.line,
                     range.end.character);
}

// "<range> <severity> <source> <message>[ tags=<tags>]", with "-" for an absent severity or
// source; severity as E, W, I or H.
inline std::string describe(const lsp::Diagnostic &diagnostic) {
  std::string severity = "-";
  if (diagnostic.severity) {
    severity = std::string(1, "?EWIH"[static_cast<int>(*diagnostic.severity)]);
  }
  std::string text = fmt::format("{} {} {} {}", describe(diagnostic.range), severity,
                                 diagnostic.source.value_or("-"), diagnostic.message);
  if (diagnostic.tags) {
    text += " tags=";
    for (auto tag : *diagnostic.tags) {
      text += std::to_string(static_cast<int>(tag));
    }
  }
  return text;
}

inline std::vector<std::string> describe(const std::vector<lsp::Diagnostic> &diagnostics) {
  std::vector<std::string> lines;
  for (const auto &diagnostic : diagnostics) {
    lines.push_back(describe(diagnostic));
  }
  return lines;
}

} // namespace tarvik::testing_support
