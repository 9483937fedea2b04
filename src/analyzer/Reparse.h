// Re-parsing a document after a full-text change by reusing its previous tree.
//
// The editor always sends the whole new text. The one edit that turns the old text into the new
// one is found by comparing them (their common prefix and suffix); the previous tree is edited
// accordingly and handed to tree-sitter, which then re-lexes and re-parses only around the edit.
// The result is the tree a from-scratch parse of the new text gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace tarvik {

// The edit from `old_text` to `new_text`: the bytes between their longest common prefix and
// longest common suffix (which never overlap) are replaced. Both ends lie on UTF-8 character
// boundaries of well-formed text. Points count rows at line feeds and columns in bytes, as
// tree-sitter does. None when the texts are equal.
std::optional<TSInputEdit> edit_between(std::string_view old_text, std::string_view new_text);

// What changed in a re-parse that reused the old tree: the edit from the old text to the new
// one (none when they are equal), and the ranges of the new text outside of which every
// character has the same ancestor nodes in both trees (as tree-sitter compares them), in order.
struct TreeChanges {
  std::optional<TSInputEdit> edit;
  std::vector<TSRange> ranges;
};

// Parses `new_text` with `parser`, reusing `old_tree` (parsed from `old_text` with the parser's
// language) when it is given and at least half of the new text is unchanged; `old_tree` itself
// is left untouched. Null when the parser yields no tree. When the old tree was reused and
// `changes` is given, it receives what changed; otherwise it is left empty (none).
TSTree *reparse(TSParser *parser, const TSTree *old_tree, std::string_view old_text,
                std::string_view new_text, std::optional<TreeChanges> *changes = nullptr);

// The same, always reusing `old_tree` (which must not be null), however much has changed.
TSTree *reparse_from(TSParser *parser, const TSTree *old_tree, std::string_view old_text,
                     std::string_view new_text, std::optional<TreeChanges> *changes = nullptr);

// The first difference between two trees, compared node by node in pre-order (kind, named,
// missing, extra, error flags, field name, byte range and points, child count), as a short
// description; none when they are identical. Iterative, so any depth is fine.
std::optional<std::string> tree_difference(const TSTree *a, const TSTree *b);

} // namespace tarvik
