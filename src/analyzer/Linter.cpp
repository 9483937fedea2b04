#include "analyzer/Linter.h"

#include <string_view>

#include <fmt/format.h>

#include "analyzer/Document.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

constexpr std::string_view source_name = "tarvik";
constexpr std::string_view ignore_directive = "tarvik-ignore-linter";

// Longer error texts are reported at their start only, so the editor does not underline a
// large part of the document.
constexpr size_t long_error_text = 100;

bool starts_with_query_keyword(std::string_view text) {
  if (text.size() >= 7 &&
      (text.starts_with("select ") || text.starts_with("delete ") || text.starts_with("update "))) {
    return true;
  }
  return text.size() >= 5 && text.starts_with("exec ");
}

} // namespace

lsp::Diagnostic make_diagnostic(std::string_view code, lsp::Range range,
                                std::optional<lsp::DiagnosticSeverity> severity, bool with_source,
                                std::string message,
                                std::optional<std::vector<lsp::DiagnosticTag>> tags) {
  lsp::Diagnostic diagnostic;
  diagnostic.range = range;
  diagnostic.severity = severity;
  diagnostic.code = std::string(code);
  if (with_source) {
    diagnostic.source = std::string(source_name);
  }
  diagnostic.message = std::move(message);
  diagnostic.tags = std::move(tags);
  return diagnostic;
}

bool is_suppressed(const NodeSite &site, const AnalysisContext &context) {
  if (ts_node_is_null(site.previous_named) ||
      context.kinds.of(site.previous_named) != NodeKind::comment) {
    return false;
  }
  return trimmed_text(context.text, site.previous_named).find(ignore_directive) !=
         std::string_view::npos;
}

void report_syntax_error(TSNode node, AnalysisContext &context) {
  std::string_view text = trimmed_text(context.text, node);
  if (starts_with_query_keyword(text)) {
    context.results.diagnostics.push_back(
        make_diagnostic(rule::syntax_error, context.positions.range(node),
                        lsp::DiagnosticSeverity::Error, true, "Missing \"from\""));
    return;
  }
  lsp::Range range = context.positions.range(node);
  if (text.size() >= long_error_text) {
    range.end = range.start;
  }
  context.results.diagnostics.push_back(make_diagnostic(rule::syntax_error, range,
                                                        lsp::DiagnosticSeverity::Error, true,
                                                        fmt::format("Unexpected use of {}", text)));
}

void report_missing_node(TSNode node, AnalysisContext &context) {
  context.results.diagnostics.push_back(
      make_diagnostic(rule::missing_token, context.positions.range(node),
                      lsp::DiagnosticSeverity::Warning, true, "Statement expected"));
}

void check_separator(const NodeSite &site, AnalysisContext &context) {
  if (!trimmed_text(context.text, site.node).empty()) {
    return; // a written ";"
  }
  // A line break after a system command, a line of embedded code, a comment or a namespace block
  // needs no ";".
  if (ts_node_is_null(site.previous_named)) {
    if (site.has_parent() && site.parent().kind == NodeKind::system_statement) {
      return;
    }
  } else {
    switch (context.kinds.of(site.previous_named)) {
    case NodeKind::system_statement:
    case NodeKind::embedded_code:
    case NodeKind::comment:
    case NodeKind::namespace_:
      return;
    default:
      break;
    }
  }
  context.results.diagnostics.push_back(
      make_diagnostic(rule::missing_semicolon, context.positions.range(site.node),
                      lsp::DiagnosticSeverity::Hint, false, "Missing a semicolon"));
}

void check_unreachable_code(const NodeSite &site, AnalysisContext &context) {
  if (site.kind == NodeKind::reserved_identifier &&
      trimmed_text(context.text, site.node) != "exit") {
    return;
  }
  if (!site.has_parent() || site.parent().kind == NodeKind::arguments) {
    return;
  }
  // The statement that ends the block, and the node holding it.
  TSNode statement = site.node;
  TSNode holder = site.parent().node;
  if (site.kind == NodeKind::reserved_identifier) {
    int32_t index = site.parent().expression_statement;
    if (index < 0) {
      return; // the statement is the root itself, which has neither parent nor siblings
    }
    statement = site.ancestors[static_cast<size_t>(index)].node;
    if (index == 0) {
      return;
    }
    holder = site.ancestors[static_cast<size_t>(index) - 1].node;
  }

  if (ts_node_eq(holder, context.root)) {
    context.looked_past_statement = true;
  }
  // One pass over the holder's children finds the statement's next named sibling and the
  // holder's last named child. Comments are not code, separators and the empty places of a
  // block («[:x;]») are no statements: all of them are passed over.
  TSNode next{};
  TSNode last{};
  bool after_statement = false;
  syntax::for_each_child(holder, [&](TSNode child) {
    if (!ts_node_is_named(child)) {
      return;
    }
    NodeKind kind = context.kinds.of(child);
    if (kind == NodeKind::null_statement || kind == NodeKind::comment ||
        kind == NodeKind::separator) {
      return;
    }
    if (!after_statement) {
      after_statement = ts_node_eq(child, statement);
    } else if (ts_node_is_null(next)) {
      next = child;
    }
    last = child;
  });

  if (ts_node_is_null(next) || ts_node_is_null(last) ||
      ts_node_end_byte(next) > ts_node_end_byte(last)) {
    return;
  }
  context.results.diagnostics.push_back(
      make_diagnostic(rule::unreachable_code, context.positions.range(next, last), std::nullopt,
                      false, "Unreachable code detected",
                      std::vector<lsp::DiagnosticTag>{lsp::DiagnosticTag::Unnecessary}));
}

namespace {

// A constant that is one atom, so that a run of them written side by side is a vector.
bool is_atom_constant(NodeKind kind) {
  switch (kind) {
  case NodeKind::constant_decimal:
  case NodeKind::constant_date:
  case NodeKind::constant_month:
  case NodeKind::constant_time:
  case NodeKind::constant_timespan:
  case NodeKind::constant_timestamp:
  case NodeKind::constant_datetime:
    return true;
  default:
    return false;
  }
}

// The number of atoms of a literal vector («1 2 3»): an expression of two or more atom
// constants and nothing else; 0 for any other expression.
uint32_t vector_length(TSNode expression, const KindTable &kinds) {
  uint32_t count = ts_node_named_child_count(expression);
  if (count < 2) {
    return 0;
  }
  uint32_t atoms = 0;
  bool only_atoms = true;
  syntax::for_each_child(expression, [&](TSNode child) {
    const NodeKind kind = ts_node_is_named(child) ? kinds.of(child) : NodeKind::other;
    if (is_atom_constant(kind)) {
      ++atoms;
    } else if (kind != NodeKind::comment) {
      only_atoms = false;
    }
  });
  return only_atoms && atoms >= 2 ? atoms : 0;
}

// The number of items of a general list («(1;2)», or in k the lines of a parenthesised
// expression that spans several), or 0 when the list has no length the text shows: an empty
// list, a list with an empty place (a projection), or one parenthesised expression («(x)»).
uint32_t list_length(TSNode list, bool k, const KindTable &kinds) {
  uint32_t items = 0;
  bool empty_place = false;
  TSNode only{};
  syntax::for_each_child(list, [&](TSNode child) {
    if (!ts_node_is_named(child)) {
      return;
    }
    NodeKind kind = kinds.of(child);
    if (kind == NodeKind::comment) {
      return;
    }
    empty_place = empty_place || kind == NodeKind::null_statement;
    only = child;
    ++items;
  });
  if (empty_place || items == 0) {
    return 0;
  }
  if (items >= 2) {
    return items;
  }
  // One element: a symbol list or a literal vector in parentheses keeps its length.
  NodeKind kind = kinds.of(only);
  if (kind == NodeKind::symbol_list) {
    return ts_node_named_child_count(only);
  }
  if (kind != NodeKind::expression_statement) {
    return 0;
  }
  if (k) {
    // In k a line break inside parentheses separates items as ";" does.
    uint32_t lines = 0;
    uint32_t last_row = 0;
    syntax::for_each_child(only, [&](TSNode child) {
      if (!ts_node_is_named(child) || kinds.of(child) == NodeKind::comment) {
        return;
      }
      if (lines == 0 || ts_node_start_point(child).row != last_row) {
        ++lines;
      }
      last_row = ts_node_end_point(child).row;
    });
    if (lines >= 2) {
      return lines;
    }
  }
  return vector_length(only, kinds);
}

// The number of atoms of one side of a dictionary, or 0 when the text does not show it.
uint32_t known_length(TSNode side, bool k, const KindTable &kinds) {
  switch (kinds.of(side)) {
  case NodeKind::symbol_list:
    return ts_node_named_child_count(side);
  case NodeKind::list:
    return list_length(side, k, kinds);
  case NodeKind::expression_statement: {
    if (ts_node_named_child_count(side) == 1) {
      TSNode inner = ts_node_named_child(side, 0);
      NodeKind kind = kinds.of(inner);
      return kind == NodeKind::symbol_list || kind == NodeKind::list ? known_length(inner, k, kinds)
                                                                     : 0;
    }
    return vector_length(side, kinds);
  }
  default:
    return 0;
  }
}

} // namespace

void check_dictionary(TSNode node, AnalysisContext &context) {
  const KindTable &kinds = context.kinds;
  TSNode keys = ts_node_named_child(node, 0);
  TSNode values = last_named_child(node);
  if (ts_node_is_null(keys) || ts_node_is_null(values)) {
    return;
  }
  // Only lengths the text shows are compared: symbol lists, literal vectors and lists written
  // with ";", each possibly in parentheses. An expression in parentheses, or an empty list (a
  // template filled in later), has no length known here.
  const bool k = &kinds == &kinds_of(grammar_of(SourceLanguage::k));
  uint32_t key_count = known_length(keys, k, kinds);
  uint32_t value_count = key_count == 0 ? 0 : known_length(values, k, kinds);
  if (key_count == 0 || value_count == 0 || key_count == value_count) {
    return;
  }
  context.results.diagnostics.push_back(
      make_diagnostic(rule::dict_length_mismatch, context.positions.range(node),
                      lsp::DiagnosticSeverity::Error, true,
                      fmt::format("Length mismatch: keys has {} atoms, values has {} atoms",
                                  key_count, value_count)));
}

} // namespace tarvik
