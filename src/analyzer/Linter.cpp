#include "analyzer/Linter.h"

#include <string_view>

#include <fmt/format.h>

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

// The only child of `node` when it has exactly one named child of kind `kind`, else null.
TSNode only_named_child_of_kind(TSNode node, NodeKind kind, const KindTable &kinds) {
  if (ts_node_named_child_count(node) != 1) {
    return {};
  }
  TSNode child = ts_node_named_child(node, 0);
  return kinds.of(child) == kind ? child : TSNode{};
}

bool has_named_child_of_kind(TSNode node, NodeKind kind, const KindTable &kinds) {
  uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    if (kinds.of(ts_node_named_child(node, i)) == kind) {
      return true;
    }
  }
  return false;
}

bool kind_name_ends_in_list(TSNode node) {
  return std::string_view(ts_node_type(node)).ends_with("list");
}

} // namespace

lsp::Diagnostic make_diagnostic(lsp::Range range, std::optional<lsp::DiagnosticSeverity> severity,
                                bool with_source, std::string message,
                                std::optional<std::vector<lsp::DiagnosticTag>> tags) {
  lsp::Diagnostic diagnostic;
  diagnostic.range = range;
  diagnostic.severity = severity;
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
    context.diagnostics.push_back(make_diagnostic(
        context.positions.range(node), lsp::DiagnosticSeverity::Error, true, "Missing \"from\""));
    return;
  }
  lsp::Range range = context.positions.range(node);
  if (text.size() >= long_error_text) {
    range.end = range.start;
  }
  context.diagnostics.push_back(make_diagnostic(range, lsp::DiagnosticSeverity::Error, true,
                                                fmt::format("Unexpected use of {}", text)));
}

void report_missing_node(TSNode node, AnalysisContext &context) {
  context.diagnostics.push_back(make_diagnostic(
      context.positions.range(node), lsp::DiagnosticSeverity::Warning, true, "Statement expected"));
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
  context.diagnostics.push_back(make_diagnostic(context.positions.range(site.node),
                                                lsp::DiagnosticSeverity::Hint, false,
                                                "Missing a semicolon"));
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
  // One pass over the holder's children finds the statement's next named sibling (skipping one
  // separator) and the holder's last named child. Empty places of a block («[:x;]») are no code.
  TSNode next{};
  TSNode last{};
  enum class Seek { for_statement, for_next, after_separator, done } seek = Seek::for_statement;
  syntax::for_each_child(holder, [&](TSNode child) {
    if (context.kinds.of(child) == NodeKind::null_statement) {
      return;
    }
    if (seek == Seek::for_statement) {
      if (ts_node_eq(child, statement)) {
        seek = Seek::for_next;
      }
    } else if (ts_node_is_named(child)) {
      if (seek == Seek::for_next) {
        next = child;
        seek = context.kinds.of(child) == NodeKind::separator ? Seek::after_separator : Seek::done;
        if (seek == Seek::after_separator) {
          next = {};
        }
      } else if (seek == Seek::after_separator) {
        next = child;
        seek = Seek::done;
      }
    }
    if (ts_node_is_named(child)) {
      last = child;
    }
  });

  if (ts_node_is_null(next) || ts_node_is_null(last) ||
      ts_node_end_byte(next) > ts_node_end_byte(last)) {
    return;
  }
  context.diagnostics.push_back(make_diagnostic(
      context.positions.range(next, last), std::nullopt, false, "Unreachable code detected",
      std::vector<lsp::DiagnosticTag>{lsp::DiagnosticTag::Unnecessary}));
}

void check_dictionary(TSNode node, AnalysisContext &context) {
  const KindTable &kinds = context.kinds;
  TSNode keys = ts_node_named_child(node, 0);
  TSNode values = last_named_child(node);
  if (ts_node_is_null(keys) || ts_node_is_null(values)) {
    return;
  }
  // Look through a parenthesised symbol list on either side and the expression around the
  // values.
  if (kinds.of(keys) == NodeKind::list) {
    if (TSNode inner = only_named_child_of_kind(keys, NodeKind::symbol_list, kinds);
        !ts_node_is_null(inner)) {
      keys = inner;
    }
  }
  if (kinds.of(values) == NodeKind::expression_statement &&
      ts_node_named_child_count(values) == 1) {
    TSNode inner = ts_node_named_child(values, 0);
    NodeKind inner_kind = kinds.of(inner);
    if (inner_kind == NodeKind::symbol_list || inner_kind == NodeKind::list) {
      values = inner;
    }
  }
  if (kinds.of(values) == NodeKind::list) {
    if (TSNode inner = only_named_child_of_kind(values, NodeKind::symbol_list, kinds);
        !ts_node_is_null(inner)) {
      values = inner;
    }
  }
  if (!kind_name_ends_in_list(keys) || !kind_name_ends_in_list(values)) {
    return;
  }
  // A list with an empty place («(`a;;`c)») is a projection, not a list of that many atoms.
  if (has_named_child_of_kind(keys, NodeKind::null_statement, kinds) ||
      has_named_child_of_kind(values, NodeKind::null_statement, kinds)) {
    return;
  }
  uint32_t key_count = ts_node_named_child_count(keys);
  uint32_t value_count = ts_node_named_child_count(values);
  if (key_count != value_count) {
    context.diagnostics.push_back(
        make_diagnostic(context.positions.range(node), lsp::DiagnosticSeverity::Error, true,
                        fmt::format("Length mismatch: keys has {} atoms, values has {} atoms",
                                    key_count, value_count)));
  }
}

} // namespace tarvik
