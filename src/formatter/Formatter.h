// Rewrites the statements of a q document into the canonical layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "support/Cancellation.h"
#include "support/Protocol.h"

namespace tarvik {

struct FormatOptions {
  // The line width the layout rules keep to.
  uint64_t max_width = 100;
  // Spaces per indentation level when the client sends a tab size of 0.
  uint64_t indent_width = 2;
  // Also lay out the statements inside `\d` namespace blocks, with the same rules as top-level
  // statements; the `\d` lines themselves stay as written.
  bool namespaces = false;
  // Read every rewritten statement again, with q's own lexical rules and with the grammar, and
  // compare it token by token with the statement as written; a statement whose layout would
  // change, drop or add a token (other than ";" and the "," of the symbol reflow) is left as
  // written. Only tests switch this off, to see what the layout
  // rules produce on their own.
  bool check_tokens = true;
  // Checked between statements: once cancelled, the layout stops and there are no edits.
  CancellationToken cancel{};
};

// Lays out the statements of one document. `format_document` is the pass over the document
// (DocumentPass.cpp); the other public members are the layout engine the rules of each node kind
// work with (Formatter.cpp, the rules in Statements.cpp and Collections.cpp); the check that a
// layout reads as the same tokens is in TokenCheck.cpp.
class Formatter {
public:
  // `tab_size` is the client's indentation width; 0 means `options.indent_width`.
  Formatter(std::string_view source, uint64_t tab_size, FormatOptions options = {});
  Formatter(const Formatter &) = delete;
  Formatter &operator=(const Formatter &) = delete;

  // The edits that bring the document `tree` was parsed from (the formatter's source) into the
  // canonical layout, in document order and never overlapping. None for a null tree or a source
  // that is not UTF-8.
  std::vector<lsp::TextEdit> format_document(const TSTree *tree);

  // Statements left as written because the token check rejected their layout: q would read it
  // as other tokens (`lexical_rejections`), or the grammar parses it into other leaves.
  uint64_t rejected_statements() const { return lexical_rejections_ + rejected_statements_; }
  uint64_t lexical_rejections() const { return lexical_rejections_; }
  // Statements left as written because they nest deeper than the layout rules may recurse.
  uint64_t too_deep_statements() const { return too_deep_statements_; }
  // Damaged documents whose edits, applied together, would have changed a token; they are
  // formatted again leaving damaged statements alone (or not at all, if that fails too), since
  // the parser's recovery can reach from one statement into the next.
  uint64_t rejected_documents() const { return rejected_documents_; }

  uint64_t max_width() const { return max_width_; }
  uint64_t indent_width() const { return indent_width_; }
  const FormatOptions &options() const { return options_; }

  // Where the text now being laid out goes: its indentation level, the column it starts at, and
  // how many bytes follow it on its last line (a ";" or "," the parent writes after it).
  struct Position {
    uint64_t level = 0;
    uint64_t column = 0;
    uint64_t trailing = 0;
  };
  Position position() const { return {level_, column_, trailing_}; }
  void set_position(const Position &position) {
    level_ = position.level;
    column_ = position.column;
    trailing_ = position.trailing;
  }
  uint64_t level() const { return level_; }
  uint64_t column() const { return column_; }
  uint64_t trailing() const { return trailing_; }

  // Runs the layout rule of `node` and returns what it produced.
  std::string format_node(TSNode node);
  // The layout of `node` on one line when it fits between the current column and the line width
  // (counting the trailing bytes), else nothing. The text is produced once and measured, so a
  // rule decides on the width of what it would really write.
  std::optional<std::string> one_line(TSNode node);
  // The layout of `node` on one line when it is at most `room` bytes wide, wherever it starts.
  std::optional<std::string> one_line_candidate(TSNode node, uint64_t room);
  // Bytes left on a line from `column` to the line width, less the trailing bytes.
  uint64_t room_at(uint64_t column) const;
  // The width of `node` laid out on one line, or nothing when it cannot be laid out on one line
  // or is wider than a line.
  std::optional<uint64_t> one_line_width(TSNode node);
  // True while a one-line candidate is being produced: every rule takes its one-line layout and
  // calls `cannot_be_one_line` when it has none (a comment, five arguments, and so on).
  bool in_one_line_candidate() const { return one_line_depth_ > 0; }
  void cannot_be_one_line() { one_line_failed_ = true; }

  // True when `node` is a comment or holds one anywhere below it.
  bool contains_comment(TSNode node) const;
  // (level + k) indentation units of spaces.
  std::string indent_string(uint64_t k) const;
  // The indentation of a closing bracket: `level` units, but one space at level 0.
  std::string closing_indent() const;
  // The source bytes of `node`.
  std::string_view text(TSNode node) const;
  // True when a rule is running for a node of one of the query kinds.
  bool inside_query() const { return query_depth_ > 0; }

private:
  struct Pass;
  Pass format_statements(const TSTree *tree, bool careful);
  std::string format_statement(TSNode statement, uint64_t trailing);

  std::string_view source_;
  FormatOptions options_;
  uint64_t max_width_;
  uint64_t indent_width_;
  uint64_t level_ = 0;
  uint64_t column_ = 0;
  uint64_t trailing_ = 0;
  // How many of the rules running are for nodes of the query kinds.
  uint32_t query_depth_ = 0;
  uint32_t one_line_depth_ = 0;
  bool one_line_failed_ = false;
  uint64_t rejected_statements_ = 0;
  uint64_t lexical_rejections_ = 0;
  uint64_t too_deep_statements_ = 0;
  uint64_t rejected_documents_ = 0;
};

// Deepest subtree (in tree levels below a statement) the layout rules walk; a statement nesting
// deeper is left as written.
inline constexpr uint32_t kMaxLayoutDepth = 256;

} // namespace tarvik
