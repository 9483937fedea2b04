// The linter rules. They have no pass of their own: the analysis walk calls them from its
// per-node visit, so diagnostics come out in pre-order of the syntax tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/AnalysisContext.h"

namespace tarvik {

// The rule codes: every diagnostic names the rule that made it (each message of a rule gives
// the same code), for the editor and `tarvik check` to show. The list in README.md follows this
// one.
namespace rule {
inline constexpr std::string_view syntax_error = "syntax-error";   // text the grammar rejects
inline constexpr std::string_view missing_token = "missing-token"; // the parser made one up
inline constexpr std::string_view missing_semicolon = "missing-semicolon";
inline constexpr std::string_view unreachable_code = "unreachable-code";
inline constexpr std::string_view dict_length_mismatch = "dict-length-mismatch";
inline constexpr std::string_view undefined_name = "undefined-name";
inline constexpr std::string_view unused_parameter = "unused-parameter";
inline constexpr std::string_view unused_local = "unused-local";
} // namespace rule

// A diagnostic of the rule `code` with the given members; every member not passed is left out.
lsp::Diagnostic make_diagnostic(std::string_view code, lsp::Range range,
                                std::optional<lsp::DiagnosticSeverity> severity, bool with_source,
                                std::string message,
                                std::optional<std::vector<lsp::DiagnosticTag>> tags = {});

// True when the node directly follows a comment holding "tarvik-ignore-linter": the node and
// everything inside it is then left out of the analysis.
bool is_suppressed(const NodeSite &site, const AnalysisContext &context);

// An ERROR node: a query missing its from part, or an unexpected piece of text.
void report_syntax_error(TSNode node, AnalysisContext &context);

// A token the parser inserted to recover.
void report_missing_node(TSNode node, AnalysisContext &context);

// A line break that ends a statement without a written ";".
void check_separator(const NodeSite &site, AnalysisContext &context);

// Statements after a return or an exit in the same block. Applies to `return_statement` nodes
// and to `reserved_identifier` nodes; the latter only when they spell "exit".
void check_unreachable_code(const NodeSite &site, AnalysisContext &context);

// A dictionary whose keys and values are lists of different lengths.
void check_dictionary(TSNode node, AnalysisContext &context);

} // namespace tarvik
