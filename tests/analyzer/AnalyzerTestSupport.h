// Helpers shared by the analyzer tests: a compact text form of diagnostics, so a whole list of
// them (every member included) can be compared in one assertion, and a comparison of everything
// two analyzers recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analyzer/Analyzer.h"
#include "analyzer/Reparse.h"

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

// The first difference between what two analyzers recorded: the set of documents and, for each,
// its language, text, tree (node by node), definitions, namespaces and semantic tokens, then the
// signature tables. None when they agree in everything.
inline std::optional<std::string> recorded_difference(const Analyzer &a, const Analyzer &b) {
  if (a.documents().size() != b.documents().size()) {
    return fmt::format("{} documents against {}", a.documents().size(), b.documents().size());
  }
  for (const auto &[uri, document] : a.documents()) {
    const Document *other = b.document(uri);
    if (other == nullptr) {
      return uri + " is missing";
    }
    if (document.language != other->language || document.text != other->text) {
      return uri + ": language or text";
    }
    if (auto difference = tree_difference(document.tree.get(), other->tree.get())) {
      return uri + ": tree: " + *difference;
    }
    if (document.definitions != other->definitions) {
      return uri + ": definitions";
    }
    if (document.namespaces.size() != other->namespaces.size()) {
      return uri + ": namespace spans";
    }
    for (size_t i = 0; i < document.namespaces.size(); ++i) {
      if (document.namespaces[i].start_byte != other->namespaces[i].start_byte ||
          document.namespaces[i].open != other->namespaces[i].open) {
        return fmt::format("{}: namespace span {}", uri, i);
      }
    }
    if (document.tokens != other->tokens) {
      return uri + ": semantic tokens";
    }
  }
  if (a.signatures() != b.signatures()) {
    return std::string("signatures");
  }
  return std::nullopt;
}

} // namespace tarvik::testing_support
