// Protocol records shared by the analyzer, the formatter and the request handlers.
//
// Members that the protocol treats as optional are std::optional here and are left out of the
// JSON entirely when empty (never sent as null), so every record serialises exactly as the editor
// expects it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::lsp {

using json = nlohmann::json;

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  friend bool operator==(const Position &, const Position &) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range &, const Range &) = default;
};

struct Location {
  std::string uri;
  Range range;
  friend bool operator==(const Location &, const Location &) = default;
};

enum class DiagnosticSeverity : int { Error = 1, Warning = 2, Information = 3, Hint = 4 };
enum class DiagnosticTag : int { Unnecessary = 1, Deprecated = 2 };

struct Diagnostic {
  Range range;
  std::optional<DiagnosticSeverity> severity;
  std::optional<std::string> code; // the rule that made it, in kebab-case ("unused-local")
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<DiagnosticTag>> tags;
  friend bool operator==(const Diagnostic &, const Diagnostic &) = default;
};

struct TextEdit {
  Range range;
  std::string newText;
  friend bool operator==(const TextEdit &, const TextEdit &) = default;
};

// CompletionItemKind values used by the server.
enum class CompletionItemKind : int {
  Method = 2,
  Function = 3,
  Variable = 6,
  Module = 9,
  Keyword = 14
};

// The edit of a completion item in the insert-and-replace form: `insert` ends at the cursor,
// `replace` at the end of the name the cursor is in. Written as a plain TextEdit over `replace`
// for clients that cannot take the two ranges (see `plain_text_edits`).
struct InsertReplaceEdit {
  std::string newText;
  Range insert;
  Range replace;
  friend bool operator==(const InsertReplaceEdit &, const InsertReplaceEdit &) = default;
};

struct CompletionItem {
  std::string label;
  std::optional<CompletionItemKind> kind;
  std::optional<std::string> detail;
  std::optional<std::string> sortText;
  std::optional<std::string> filterText;
  std::optional<InsertReplaceEdit> textEdit;
  friend bool operator==(const CompletionItem &, const CompletionItem &) = default;
};

// SymbolKind values used by the server.
enum class SymbolKind : int { Function = 12, Variable = 13 };

struct SymbolInformation {
  std::string name;
  SymbolKind kind = SymbolKind::Variable;
  Location location;
  std::optional<std::string> containerName;
  friend bool operator==(const SymbolInformation &, const SymbolInformation &) = default;
};

struct DocumentHighlight {
  Range range;
  friend bool operator==(const DocumentHighlight &, const DocumentHighlight &) = default;
};

struct ParameterInformation {
  std::string label;
  friend bool operator==(const ParameterInformation &, const ParameterInformation &) = default;
};

struct SignatureInformation {
  std::string label;
  std::vector<ParameterInformation> parameters;
  friend bool operator==(const SignatureInformation &, const SignatureInformation &) = default;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::optional<uint32_t> activeSignature;
  std::optional<uint32_t> activeParameter;
  friend bool operator==(const SignatureHelp &, const SignatureHelp &) = default;
};

// One semantic token, either absolute (line, start) or delta-encoded against the previous one.
struct SemanticToken {
  uint32_t line = 0;  // delta line when encoded
  uint32_t start = 0; // delta start when encoded
  uint32_t length = 0;
  uint32_t token_type = 0;
  uint32_t token_modifiers = 0;
  friend bool operator==(const SemanticToken &, const SemanticToken &) = default;
};

// The flat integer array the protocol sends for a list of encoded tokens.
std::vector<uint32_t> flatten(const std::vector<SemanticToken> &tokens);

void to_json(json &j, const Position &p);
void from_json(const json &j, Position &p);
void to_json(json &j, const Range &r);
void from_json(const json &j, Range &r);
void to_json(json &j, const Location &l);
void to_json(json &j, const Diagnostic &d);
// Appends the text `json(d).dump()` gives (invalid UTF-8 replaced), without building the JSON
// value: a document can have thousands of diagnostics, all written on every change.
void append_json(std::string &out, const Diagnostic &d);
void to_json(json &j, const TextEdit &e);
void to_json(json &j, const CompletionItem &c);
void to_json(json &j, const SymbolInformation &s);
void to_json(json &j, const DocumentHighlight &h);
void to_json(json &j, const ParameterInformation &p);
void to_json(json &j, const SignatureInformation &s);
void to_json(json &j, const SignatureHelp &s);

} // namespace tarvik::lsp
