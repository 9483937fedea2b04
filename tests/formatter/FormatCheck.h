// Helpers for checking formatter output: applying edits to a text and comparing the token
// sequences of a document before and after formatting. Shared by the tests and the fuzz target;
// deliberately written apart from the formatter's own statement check.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "formatter/Formatter.h"
#include "support/Protocol.h"
#include "tarvik_grammars.h"

namespace tarvik::format_check {

// Writes a text in full to standard error under a title, for a fuzz target's report: it may hold
// NUL bytes.
inline void print_text(const char *title, const std::string &text) {
  std::fprintf(stderr, "--- %s\n", title);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

struct TreeDeleter {
  void operator()(TSTree *t) const { ts_tree_delete(t); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

inline Tree parse(std::string_view text, const TSLanguage *language = tree_sitter_q()) {
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  Tree tree(
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size())));
  ts_parser_delete(parser);
  return tree;
}

// Byte offset of a protocol position (UTF-16 character on a line).
inline size_t byte_offset(std::string_view text, lsp::Position p) {
  size_t i = 0;
  for (uint32_t line = 0; line < p.line && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
    }
  }
  for (uint32_t units = 0; units < p.character && i < text.size() && text[i] != '\n';) {
    // A byte that starts no valid sequence is one unit, as the server counts it.
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    bool valid = len > 1 && i + len <= text.size() && b <= 0xF4;
    for (size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      len = 1;
    }
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return i;
}

// Applies `edits` (in document order, not overlapping) to `text`; nullopt when they overlap or
// are out of order.
inline std::optional<std::string> apply_edits(std::string_view text,
                                              const std::vector<lsp::TextEdit> &edits) {
  std::string out;
  size_t done = 0;
  for (const auto &e : edits) {
    size_t start = byte_offset(text, e.range.start);
    size_t end = byte_offset(text, e.range.end);
    if (start < done || end < start) {
      return std::nullopt;
    }
    out.append(text.substr(done, start - done));
    out += e.newText;
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

struct Run {
  std::vector<lsp::TextEdit> edits;
  std::string formatted;
  uint64_t rejected = 0;
  uint64_t too_deep = 0;
};

// Formats `text` (parsed with `language`) with `options` and applies the edits.
inline Run format_with(std::string_view text, uint64_t tab_size, const FormatOptions &options,
                       const TSLanguage *language = tree_sitter_q()) {
  Tree tree = parse(text, language);
  Formatter formatter(text, tab_size, options);
  Run run;
  run.edits = formatter.format_document(tree.get());
  run.rejected = formatter.rejected_statements();
  run.too_deep = formatter.too_deep_statements();
  auto applied = apply_edits(text, run.edits);
  run.formatted = applied ? *applied : "<overlapping edits>";
  return run;
}

// Formats `text` (parsed with `language`) with the default options, the token check on or off.
inline Run format_text(std::string_view text, uint64_t tab_size = 2, bool verify = true,
                       const TSLanguage *language = tree_sitter_q()) {
  FormatOptions options;
  options.check_tokens = verify;
  return format_with(text, tab_size, options, language);
}

struct Leaf {
  std::string kind;
  std::string_view text;
  bool in_separator; // the ";" of a statement separator
};

// Non-empty leaves of the tree, in document order (iterative: trees may be very deep).
inline std::vector<Leaf> leaves(const TSTree *tree, std::string_view text) {
  std::vector<Leaf> out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  std::vector<std::string_view> parents; // kinds of the cursor's ancestors
  bool descend = true;
  while (true) {
    if (descend) {
      TSNode here = ts_tree_cursor_current_node(&cursor);
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        parents.push_back(ts_node_type(here));
        continue;
      }
    }
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if (ts_node_child_count(n) == 0 && ts_node_end_byte(n) > ts_node_start_byte(n)) {
      std::string kind = ts_node_type(n);
      if (kind == "constant_simple_symbol") {
        kind = "constant_symbol"; // a symbol moved after an inserted "," stands on its own
      }
      out.push_back(
          {kind, text.substr(ts_node_start_byte(n), ts_node_end_byte(n) - ts_node_start_byte(n)),
           !parents.empty() && parents.back() == "separator"});
    }
    if (ts_tree_cursor_goto_next_sibling(&cursor)) {
      descend = true;
      continue;
    }
    if (!ts_tree_cursor_goto_parent(&cursor)) {
      break;
    }
    parents.pop_back();
    descend = false;
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

// Empty when `after` holds the tokens of `before` in the same order, apart from inserted
// statement separators ";" and "," tokens; otherwise a description of the first difference. Kinds
// are compared too when `before` parses without errors.
inline std::string token_difference(std::string_view before, std::string_view after,
                                    const TSLanguage *language = tree_sitter_q()) {
  Tree t1 = parse(before, language);
  Tree t2 = parse(after, language);
  const bool compare_kinds = !ts_node_has_error(ts_tree_root_node(t1.get()));
  auto a = leaves(t1.get(), before);
  auto b = leaves(t2.get(), after);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i].text == b[j].text &&
        (!compare_kinds || a[i].kind == b[j].kind)) {
      ++i;
      ++j;
    } else if (j < b.size() &&
               ((b[j].text == ";" && (b[j].in_separator || !compare_kinds)) || b[j].text == ",")) {
      // In a damaged document the parser's recovery decides what an inserted ";" becomes.
      ++j;
    } else {
      std::string msg = "token " + std::to_string(i) + ": ";
      msg += i < a.size() ? a[i].kind + " '" + std::string(a[i].text) + "'" : "<end>";
      msg += " became ";
      msg += j < b.size() ? b[j].kind + " '" + std::string(b[j].text) + "'" : "<end>";
      return msg;
    }
  }
  if (compare_kinds && ts_node_has_error(ts_tree_root_node(t2.get()))) {
    return "formatting introduced a syntax error";
  }
  return {};
}

} // namespace tarvik::format_check
