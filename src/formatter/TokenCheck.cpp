// The formatter's safety check (see TokenCheck.h).
#include "formatter/TokenCheck.h"

#include <algorithm>
#include <optional>
#include <string>

#include "syntax/Lexer.h"
#include "syntax/NodeKind.h"
#include "syntax/Parse.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik::token_check {
namespace {

bool is_empty(TSNode n) { return ts_node_start_byte(n) == ts_node_end_byte(n); }

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` parsed with the grammar `tree` was parsed with; null when that is no grammar of ours or
// the text cannot be parsed.
TreePtr parse_like(const TSTree *tree, std::string_view text) {
  const std::optional<SourceLanguage> language = language_of_grammar(ts_tree_language(tree));
  return language ? parse(*language, text) : nullptr;
}

// The bytes of a leaf, cut to the text it was parsed from.
std::string_view leaf_text(TSNode leaf, std::string_view source) {
  const uint32_t start = std::min<uint32_t>(ts_node_start_byte(leaf), uint32_t(source.size()));
  const uint32_t end = std::min<uint32_t>(ts_node_end_byte(leaf), uint32_t(source.size()));
  return source.substr(start, end - start);
}

// A token of a parsed text: its kind (both symbol kinds count as one, since packing symbols
// turns a list's continuation symbol into a plain one) and its bytes. An anonymous token's kind
// is `other`; its bytes tell it apart.
struct Token {
  NodeKind kind;
  std::string_view text;
  friend bool operator==(const Token &, const Token &) = default;
};

// The non-empty leaves below `node`, in document order.
std::vector<Token> tokens_of(TSNode node, std::string_view source) {
  const KindTable &kinds = kinds_of(ts_tree_language(node.tree));
  std::vector<Token> tokens;
  syntax::walk(node, [&](TSNode leaf) {
    if (ts_node_child_count(leaf) == 0 && !is_empty(leaf)) {
      NodeKind k = kinds.of(leaf);
      if (k == NodeKind::constant_simple_symbol) {
        k = NodeKind::constant_symbol;
      }
      tokens.push_back({k, leaf_text(leaf, source)});
    }
    return syntax::Visit::descend;
  });
  return tokens;
}

// The grammar's half of `read_statement`: true when `formatted` reads as the same leaves.
bool keeps_leaves(TSNode statement, std::string_view source, std::string_view formatted) {
  if (formatted.empty() || is_blank(formatted.front())) {
    return false;
  }
  for (auto it = formatted.rbegin(); it != formatted.rend() && is_blank(*it); ++it) {
    if (*it == '\n') {
      return false;
    }
  }
  const TreePtr tree = parse_like(statement.tree, formatted);
  if (!tree) {
    return false;
  }
  const TSNode root = ts_tree_root_node(tree.get());
  if (ts_node_has_error(root) && !ts_node_has_error(statement)) {
    return false;
  }
  for (TSNode child : syntax::children(root)) {
    if (kind_of(child) == NodeKind::separator) {
      return false;
    }
  }
  const std::vector<Token> before = tokens_of(statement, source);
  const std::vector<Token> after = tokens_of(root, formatted);
  size_t i = 0;
  size_t j = 0;
  while (i < before.size() || j < after.size()) {
    if (i < before.size() && j < after.size() && before[i] == after[j]) {
      ++i;
      ++j;
    } else if (j < after.size() && after[j].text == ",") {
      ++j;
    } else {
      return false;
    }
  }
  return true;
}

// How the parser read a text from byte `from` on: its tokens, and where its recovery put the
// damage, as token positions (the number of tokens of the reading before it): the token range
// of every ERROR node, and the place and symbol of every token it made up. Made-up tokens are
// mostly punctuation, which node kinds do not tell apart; both readings come from one grammar,
// so its symbols do.
struct Reading {
  std::vector<std::string_view> tokens;
  std::vector<std::pair<size_t, size_t>> errors;
  std::vector<std::pair<size_t, TSSymbol>> missing;
};

Reading read_recovery(TSNode root, std::string_view source, uint32_t from) {
  Reading reading;
  std::vector<size_t> error_starts; // token positions of the ERROR nodes entered
  syntax::walk(
      root,
      [&](TSNode node) {
        // Nodes wholly before `from` are not part of the reading.
        if (ts_node_start_byte(node) < from && ts_node_end_byte(node) <= from) {
          return syntax::Visit::skip;
        }
        if (ts_node_is_missing(node)) {
          reading.missing.emplace_back(reading.tokens.size(), ts_node_symbol(node));
        } else if (ts_node_child_count(node) == 0 && !is_empty(node)) {
          if (ts_node_start_byte(node) >= from) {
            reading.tokens.push_back(leaf_text(node, source));
          }
        }
        if (ts_node_is_error(node)) {
          error_starts.push_back(reading.tokens.size());
        }
        return syntax::Visit::descend;
      },
      [&](TSNode node) {
        if (ts_node_is_error(node)) {
          reading.errors.emplace_back(error_starts.back(), reading.tokens.size());
          error_starts.pop_back();
        }
      });
  return reading;
}

} // namespace

StatementReading read_statement(TSNode statement, std::string_view source,
                                std::string_view formatted) {
  if (!syntax::same_q_tokens(node_text(source, statement), formatted)) {
    return StatementReading::other_q_tokens;
  }
  return keeps_leaves(statement, source, formatted) ? StatementReading::same
                                                    : StatementReading::other_leaves;
}

bool document_keeps_tokens(const TSTree *tree, std::string_view source,
                           const std::vector<lsp::TextEdit> &edits,
                           const std::vector<std::pair<uint32_t, uint32_t>> &bytes, uint32_t from) {
  std::string text;
  size_t done = from;
  for (size_t e = 0; e < edits.size(); ++e) {
    auto [start, end] = bytes[e];
    if (start < from) {
      continue;
    }
    text.append(source.substr(done, start - done));
    text += edits[e].newText;
    done = end;
  }
  text.append(source.substr(std::min(done, source.size())));
  const TreePtr after = parse_like(tree, text);
  if (!after) {
    return false;
  }
  const Reading before = read_recovery(ts_tree_root_node(tree), source, from);
  Reading after_reading = read_recovery(ts_tree_root_node(after.get()), text, 0);
  const std::vector<std::string_view> &a = before.tokens;
  const std::vector<std::string_view> &b = after_reading.tokens;
  // kept[j]: how many tokens of `b` before position j are tokens of `a`, so positions in `b`
  // compare with positions in `a` whatever ";" and "," the edits added.
  std::vector<size_t> kept(b.size() + 1, 0);
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
      kept[j] = kept[j - 1] + 1;
    } else if (j < b.size() && (b[j] == ";" || b[j] == ",")) {
      ++j;
      kept[j] = kept[j - 1];
    } else {
      return false;
    }
  }
  for (auto &[start, end] : after_reading.errors) {
    start = kept[start];
    end = kept[end];
  }
  for (auto &place : after_reading.missing) {
    place.first = kept[place.first];
  }
  return before.errors == after_reading.errors && before.missing == after_reading.missing;
}

} // namespace tarvik::token_check
