// Definitions, references, highlights and rename preparation. Names are matched by their text;
// the only notion of scope is the name of the enclosing function.
#include <algorithm>
#include <optional>
#include <vector>

#include "analyzer/AnalysisContext.h"
#include "analyzer/Analyzer.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

// A node that can name a definition: an identifier, or a symbol naming a global ("`.util.f").
// Only these leaf kinds have their text looked at; `word` is the trimmed text of `node`.
bool may_be_identifier_like(TSNode node) {
  NodeKind kind = kind_of(node);
  return kind == NodeKind::global_identifier || kind == NodeKind::local_identifier ||
         kind == NodeKind::constant_symbol;
}
bool is_identifier_like(TSNode node, std::string_view word) {
  if (kind_of(node) != NodeKind::constant_symbol) {
    return true;
  }
  return word.size() >= 2 && word[0] == '`' && word[1] == '.';
}

// Start bytes of every occurrence of `needle` in `text`, ascending.
std::vector<size_t> occurrences(std::string_view text, std::string_view needle) {
  std::vector<size_t> found;
  if (needle.empty()) {
    return found;
  }
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// Visits, in pre-order, every identifier-like node of `tree` whose text holds `needle`, calling
// `visit(node, word, scope)` where `word` is the node's trimmed text and `scope()` computes the
// name of its enclosing function. A subtree whose bytes hold no occurrence of `needle` cannot
// contain a match and is never entered: from a node, the walk jumps straight to the child that
// holds the next occurrence (the runtime skips hidden subtrees, such as the balanced trees of
// repeated statements, by their lengths). A search therefore costs the places where the name
// occurs rather than the size of the tree.
//
// The walk keeps the path from the root to the current node itself (a cursor and explicit
// stacks), so deep nesting costs no recursion and no repeated parent lookups.
template <typename Visit>
void walk_candidates(const TSTree *tree, std::string_view text, std::string_view needle,
                     Visit &&visit) {
  auto hits = occurrences(text, needle);
  if (hits.empty()) {
    return;
  }
  // The first occurrence that starts at or after `from` and ends by `end`.
  auto first_fit = [&](size_t from, size_t end) -> std::optional<uint32_t> {
    auto it = std::lower_bound(hits.begin(), hits.end(), from);
    if (it != hits.end() && *it + needle.size() <= end) {
      return static_cast<uint32_t>(*it);
    }
    return std::nullopt;
  };
  auto holds_needle = [&](TSNode node) {
    return first_fit(ts_node_start_byte(node), ts_node_end_byte(node)).has_value();
  };

  std::vector<TSNode> path;          // root .. current node
  std::vector<int32_t> nearest_body; // per path entry: index of the nearest function_body at or
                                     // above it, or -1
  auto push = [&](TSNode node) {
    int32_t above = nearest_body.empty() ? -1 : nearest_body.back();
    path.push_back(node);
    nearest_body.push_back(
        kind_of(node) == NodeKind::function_body ? static_cast<int32_t>(path.size() - 1) : above);
  };
  auto pop = [&] {
    path.pop_back();
    nearest_body.pop_back();
  };
  // Name of the function whose body encloses the current node (the node itself excluded).
  auto scope = [&]() -> std::string {
    if (path.size() < 2) {
      return {};
    }
    int32_t body = nearest_body[path.size() - 2];
    if (body < 0) {
      return {};
    }
    TSNode parent = body >= 1 ? path[static_cast<size_t>(body) - 1] : TSNode{};
    TSNode grandparent = body >= 2 ? path[static_cast<size_t>(body) - 2] : TSNode{};
    return function_body_name(parent, grandparent, text);
  };

  TSNode root = ts_tree_root_node(tree);
  if (!holds_needle(root)) {
    return;
  }
  syntax::Cursor cursor(root);
  push(root);
  // `entered`: the current node holds an occurrence and has not been looked at yet; otherwise
  // it is done with and the walk moves on to the next occurrence outside it.
  bool entered = true;
  while (true) {
    if (entered) {
      TSNode node = path.back();
      if (may_be_identifier_like(node)) {
        auto word = trimmed_text(text, node);
        if (is_identifier_like(node, word)) {
          visit(node, word, scope);
        }
      }
      auto goal = first_fit(ts_node_start_byte(node), ts_node_end_byte(node));
      if (goal && cursor.first_child_for_byte(*goal)) {
        push(cursor.node());
        entered = holds_needle(path.back());
      } else {
        entered = false;
      }
      continue;
    }
    if (path.size() == 1) {
      break;
    }
    uint32_t done = ts_node_end_byte(path.back());
    pop();
    cursor.parent();
    // The next occurrence inside the parent lies in a later child, if anywhere.
    auto next = first_fit(done, ts_node_end_byte(path.back()));
    if (next && cursor.first_child_for_byte(*next)) {
      push(cursor.node());
      entered = holds_needle(path.back());
    }
  }
}

lsp::Range word_range(std::string_view text, const NodeInfo &word) {
  return {to_lsp_position(text, word.start_byte, word.start),
          to_lsp_position(text, word.end_byte, word.end)};
}

// The records of `uri` defining `word` as a local of the function the word is in, under the
// first candidate name that has any (locals are recorded with their namespace, as every name).
std::vector<lsp::Location> local_definitions(const DefinitionMap &names, const NodeInfo &word,
                                             const NamespaceChain &open) {
  std::vector<lsp::Location> locations;
  std::string buffer;
  any_candidate(word.text, open, buffer, [&](std::string_view candidate) {
    auto records = names.find(std::string(candidate));
    if (records != names.end()) {
      for (const auto &record : records->second) {
        if (record.containerName && *record.containerName == word.scope) {
          locations.push_back(record.location);
        }
      }
    }
    return !locations.empty();
  });
  return locations;
}

// The parameter names of the function body enclosing `node`: its formal parameters, or x, y and
// z when it declares none. Empty outside any function.
std::vector<std::string> enclosing_parameters(TSNode node, std::string_view text) {
  std::vector<std::string> names;
  TSNode body = enclosing_function_body(node);
  if (ts_node_is_null(body)) {
    return names;
  }
  for (auto &parameter : formal_parameters(body, text)) {
    names.push_back(std::move(parameter.name));
  }
  if (names.empty()) {
    names = {"x", "y", "z"};
  }
  return names;
}

// The last component of a qualified name: every way of writing the name contains it.
std::string_view last_component(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot + 1 == name.size() ? name : name.substr(dot + 1);
}

} // namespace

std::vector<lsp::Location> Analyzer::goto_definition(const std::string &uri, uint32_t line,
                                                     uint32_t character) const {
  auto word = node_info_at(uri, line, character);
  if (!word) {
    return {};
  }
  // A local name defined in the function the cursor is in wins over every other definition.
  if (word->kind == "local_identifier") {
    if (const Document *document = this->document(uri)) {
      auto locations = local_definitions(document->definitions, *word,
                                         namespaces_at(document->namespaces, word->start_byte));
      if (!locations.empty()) {
        return locations;
      }
    }
  }
  // Otherwise every definition of the global the name refers to where it is written.
  std::string name = resolve(uri, word->start_byte, word->text);
  std::vector<lsp::Location> locations;
  for (const auto &[document_uri, document] : documents_) {
    auto records = document.definitions.find(name);
    if (records == document.definitions.end()) {
      continue;
    }
    for (const auto &record : records->second) {
      locations.push_back(record.location);
    }
  }
  // Documents in URL order (walk order within each), whatever the order of the table.
  std::stable_sort(locations.begin(), locations.end(),
                   [](const auto &a, const auto &b) { return a.uri < b.uri; });
  return locations;
}

std::vector<Analyzer::Reference> Analyzer::references(const std::string &uri, uint32_t line,
                                                      uint32_t character,
                                                      std::string *target_name) const {
  auto word = node_info_at(uri, line, character);
  if (!word) {
    return {};
  }
  // A symbol refers to the global it names: `.util.f finds .util.f.
  std::string_view written = word->text;
  const bool symbol = written.starts_with("`.");
  if (symbol) {
    written.remove_prefix(1);
  }
  // The search is local when the word is a parameter or a local of the function it is in;
  // any other name in a function is a global, as the scope check sees it.
  bool global = word->kind == "global_identifier" || word->scope.empty();
  if (!global) {
    const Document &document = documents_.at(uri);
    bool local = !local_definitions(document.definitions, *word,
                                    namespaces_at(document.namespaces, word->start_byte))
                      .empty();
    if (!local) {
      TSNode node = ts_node_descendant_for_byte_range(ts_tree_root_node(document.tree.get()),
                                                      word->start_byte, word->end_byte);
      auto parameters = enclosing_parameters(node, document.text);
      local = std::find(parameters.begin(), parameters.end(), word->text) != parameters.end();
    }
    global = !local;
  }
  // What the word refers to, and the text every reference contains.
  std::string target =
      global && !symbol ? resolve(uri, word->start_byte, written) : std::string(written);
  std::string_view needle = global ? last_component(target) : std::string_view(target);
  if (target_name) {
    *target_name = target;
  }

  std::vector<Reference> found_references;
  auto search = [&](const std::string &document_uri, const Document &document) {
    std::string_view text = document.text;
    std::optional<PositionMap> positions; // made on the first match
    walk_candidates(document.tree.get(), text, needle,
                    [&](TSNode node, std::string_view found, auto &scope) {
                      bool same = false;
                      if (!global) {
                        same = found == target && scope() == word->scope;
                      } else if (found.starts_with('`')) {
                        same = found.substr(1) == target;
                      } else {
                        same = resolve(namespaces_at(document.namespaces, ts_node_start_byte(node)),
                                       found) == target;
                      }
                      if (same) {
                        if (!positions) {
                          positions.emplace(text);
                        }
                        found_references.push_back(
                            {{document_uri, positions->range(node)}, std::string(found)});
                      }
                    });
  };
  if (global) {
    for (const auto &[document_uri, document] : documents_) {
      search(document_uri, document);
    }
  } else if (const Document *document = this->document(uri)) {
    search(uri, *document);
  }
  // Documents in URL order (tree order within each), whatever the order of the table.
  std::stable_sort(found_references.begin(), found_references.end(),
                   [](const auto &a, const auto &b) { return a.location.uri < b.location.uri; });
  return found_references;
}

std::vector<lsp::Location> Analyzer::find_references(const std::string &uri, uint32_t line,
                                                     uint32_t character) const {
  std::vector<lsp::Location> locations;
  for (auto &reference : references(uri, line, character, nullptr)) {
    locations.push_back(std::move(reference.location));
  }
  return locations;
}

std::vector<Analyzer::RenameEdit> Analyzer::rename_edits(const std::string &uri, uint32_t line,
                                                         uint32_t character,
                                                         const std::string &new_name) const {
  std::string target;
  auto found = references(uri, line, character, &target);
  auto word = node_info_at(uri, line, character);
  std::vector<RenameEdit> edits;
  if (found.empty() || !word) {
    return edits;
  }
  // When every reference is written as at the cursor, each becomes the new name. Otherwise some
  // leave off a namespace prefix of the global they refer to: the new global is the old one
  // with the part written at the cursor replaced, and each reference is written with the same
  // prefix left off where the new global still has it, and in full where it does not.
  bool uniform = std::all_of(found.begin(), found.end(),
                             [&](const Reference &r) { return r.written == word->text; });
  std::string new_target = new_name;
  std::string_view at_cursor = word->text;
  if (!uniform && !word->text.starts_with('`') && target.ends_with(at_cursor) &&
      !new_name.starts_with('.')) {
    new_target = target.substr(0, target.size() - at_cursor.size()) + new_name;
  }
  for (auto &reference : found) {
    std::string text = new_name;
    std::string_view written = reference.written;
    if (!uniform && !word->text.starts_with('`')) {
      std::string_view mark = written.starts_with('`') ? "`" : "";
      written.remove_prefix(mark.size());
      std::string_view left_off = std::string_view(target).substr(
          0, target.size() - std::min(target.size(), written.size()));
      text = std::string(mark) +
             (new_target.starts_with(left_off) ? new_target.substr(left_off.size()) : new_target);
    }
    edits.push_back(
        {std::move(reference.location.uri), {reference.location.range, std::move(text)}});
  }
  return edits;
}

std::vector<lsp::DocumentHighlight>
Analyzer::document_highlights(const std::string &uri, uint32_t line, uint32_t character) const {
  auto word = node_info_at(uri, line, character);
  const Document *document = this->document(uri);
  if (!word || document == nullptr) {
    return {};
  }
  std::vector<lsp::DocumentHighlight> highlights;
  PositionMap positions(document->text);
  walk_candidates(document->tree.get(), document->text, word->text,
                  [&](TSNode node, std::string_view found, auto &) {
                    if (found == word->text) {
                      highlights.push_back({positions.range(node)});
                    }
                  });
  return highlights;
}

std::optional<lsp::Range> Analyzer::prepare_rename(const std::string &uri, uint32_t line,
                                                   uint32_t character) const {
  auto word = node_info_at(uri, line, character);
  if (!word || (word->kind != "local_identifier" && word->kind != "global_identifier")) {
    return std::nullopt;
  }
  return word_range(documents_.at(uri).text, *word);
}

} // namespace tarvik
