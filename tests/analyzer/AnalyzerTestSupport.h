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
#include "analyzer/CodeComplete.h"
#include "analyzer/Hover.h"
#include "analyzer/NodeInfo.h"
#include "analyzer/Reparse.h"
#include "analyzer/SignatureHelp.h"
#include "analyzer/Symbols.h"
#include "analyzer/XRefs.h"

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
  const auto &documents = a.workspace().documents;
  if (documents.size() != b.workspace().documents.size()) {
    return fmt::format("{} documents against {}", documents.size(), b.workspace().documents.size());
  }
  for (const auto &[uri, document] : documents) {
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
    if (document.top_level.results.signatures != other->top_level.results.signatures) {
      return uri + ": signatures";
    }
    if (document.globals != other->globals) {
      return uri + ": globals";
    }
    if (document.top_level.nodes.size() != other->top_level.nodes.size() ||
        document.top_level.results.diagnostics != other->top_level.results.diagnostics) {
      return uri + ": records of the top-level nodes";
    }
  }
  return std::nullopt;
}

// The features asked as an editor asks them, by a document's URL and a position: each looks the
// document up and calls the feature function; an unknown document answers nothing.
namespace ask {

template <typename Answer, typename Feature>
Answer on(const Analyzer &analyzer, const std::string &uri, Feature &&feature) {
  const Document *document = analyzer.document(uri);
  return document == nullptr ? Answer{} : feature(*document);
}

inline std::optional<NodeInfo> node_info_at(const Analyzer &a, const std::string &uri,
                                            uint32_t line, uint32_t character) {
  return on<std::optional<NodeInfo>>(a, uri, [&](const Document &d) {
    return tarvik::node_info_at(d, {line, character});
  });
}
inline std::vector<lsp::CompletionItem> completion(const Analyzer &a, const std::string &uri,
                                                   uint32_t line, uint32_t character) {
  return tarvik::completion(a.workspace(), a.document(uri), {line, character});
}
inline std::optional<std::string> hover(const Analyzer &a, const std::string &uri, uint32_t line,
                                        uint32_t character) {
  return on<std::optional<std::string>>(a, uri, [&](const Document &d) {
    return tarvik::hover(a.workspace(), d, {line, character});
  });
}
inline std::optional<lsp::SignatureHelp> signature_help(const Analyzer &a, const std::string &uri,
                                                        uint32_t line, uint32_t character) {
  return on<std::optional<lsp::SignatureHelp>>(a, uri, [&](const Document &d) {
    return tarvik::signature_help(a.workspace(), d, {line, character});
  });
}
inline std::vector<lsp::Location> goto_definition(const Analyzer &a, const std::string &uri,
                                                  uint32_t line, uint32_t character) {
  return on<std::vector<lsp::Location>>(a, uri, [&](const Document &d) {
    return tarvik::goto_definition(a.workspace(), d, {line, character});
  });
}
inline std::vector<lsp::Location> find_references(const Analyzer &a, const std::string &uri,
                                                  uint32_t line, uint32_t character) {
  return on<std::vector<lsp::Location>>(a, uri, [&](const Document &d) {
    return tarvik::find_references(a.workspace(), d, {line, character});
  });
}
inline std::vector<lsp::DocumentHighlight>
document_highlights(const Analyzer &a, const std::string &uri, uint32_t line, uint32_t character) {
  return on<std::vector<lsp::DocumentHighlight>>(a, uri, [&](const Document &d) {
    return tarvik::document_highlights(d, {line, character});
  });
}
inline RenameAnswer rename(const Analyzer &a, const std::string &uri, uint32_t line,
                           uint32_t character, const std::string &new_name) {
  return on<RenameAnswer>(a, uri, [&](const Document &d) {
    return tarvik::rename(a.workspace(), d, {line, character}, new_name);
  });
}
inline std::optional<lsp::Range> prepare_rename(const Analyzer &a, const std::string &uri,
                                                uint32_t line, uint32_t character) {
  return on<std::optional<lsp::Range>>(a, uri, [&](const Document &d) {
    return tarvik::prepare_rename(d, {line, character});
  });
}
inline std::vector<lsp::SymbolInformation> document_symbols(const Analyzer &a,
                                                            const std::string &uri) {
  return on<std::vector<lsp::SymbolInformation>>(
      a, uri, [&](const Document &d) { return tarvik::document_symbols(d); });
}
inline std::vector<lsp::SymbolInformation> workspace_symbols(const Analyzer &a,
                                                             std::string_view query) {
  return tarvik::workspace_symbols(a.workspace(), query);
}
inline std::vector<lsp::SemanticToken> semantic_tokens(const Analyzer &a, const std::string &uri) {
  return on<std::vector<lsp::SemanticToken>>(a, uri, [&](const Document &d) { return d.tokens; });
}
// How the last analysis of `uri` went: its top-level nodes, and how many of them it walked.
struct TopLevelCounts {
  size_t nodes = 0;
  size_t walked = 0;
};
inline TopLevelCounts top_level_counts(const Analyzer &a, const std::string &uri) {
  const Document *d = a.document(uri);
  return d == nullptr ? TopLevelCounts{}
                      : TopLevelCounts{d->top_level.nodes.size(), d->top_level.walked};
}

} // namespace ask

} // namespace tarvik::testing_support
