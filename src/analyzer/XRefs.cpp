#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "analyzer/AnalysisContext.h"
#include "analyzer/NodeInfo.h"
#include "analyzer/XRefs.h"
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

// The namespace of a qualified name with its final ".": ".lib." for ".lib.f", "" for "f".
std::string_view namespace_prefix(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(0, dot + 1);
}

// The last component of a qualified name: every way of writing the name contains it.
std::string_view last_component(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot + 1 == name.size() ? name : name.substr(dot + 1);
}

// A reference found by `references`: where it is, how it is written there, where it starts
// and the name of the function it is in (empty at top level).
struct Reference {
  lsp::Location location;
  std::string written;
  uint32_t start_byte = 0;
  std::string scope;
};

// What the references found refer to: the name, and whether it is a global (otherwise a
// parameter or local of the function the word is in).
struct ReferenceTarget {
  std::string name;
  bool global = true;
};

} // namespace

std::vector<lsp::Location> goto_definition(const Workspace &workspace, const Document &document,
                                           lsp::Position position) {
  auto word = node_info_at(document, position);
  if (!word) {
    return {};
  }
  // A local name defined in the function the cursor is in wins over every other definition.
  if (word->kind == NodeKind::local_identifier) {
    auto locations = local_definitions(document.definitions, *word,
                                       namespaces_at(document.namespaces, word->start_byte));
    if (!locations.empty()) {
      return locations;
    }
  }
  // Otherwise every definition of the global the name refers to where it is written.
  std::string name = workspace.resolve(document, word->start_byte, word->text);
  std::vector<lsp::Location> locations;
  for (const auto &[other_uri, other] : workspace.documents) {
    auto records = other.definitions.find(name);
    if (records == other.definitions.end()) {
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

namespace {

// The references of the name at the position; `target_out`, when given, receives what they all
// refer to.
std::vector<Reference> references(const Workspace &workspace, const Document &document,
                                  lsp::Position position, ReferenceTarget *target_out,
                                  const CancellationToken &cancel) {
  auto word = node_info_at(document, position);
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
  bool global = word->kind == NodeKind::global_identifier || word->scope.empty();
  if (!global) {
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
  std::string target = global && !symbol ? workspace.resolve(document, word->start_byte, written)
                                         : std::string(written);
  std::string_view needle = global ? last_component(target) : std::string_view(target);
  if (target_out != nullptr) {
    *target_out = {target, global};
  }

  std::vector<Reference> found_references;
  auto search = [&](const Document &searched) {
    std::string_view text = searched.text;
    std::optional<PositionMap> positions; // made on the first match
    walk_candidates(
        searched.tree.get(), text, needle, [&](TSNode node, std::string_view found, auto &scope) {
          bool same = false;
          if (!global) {
            same = found == target && scope() == word->scope;
          } else if (found.starts_with('`')) {
            same = found.substr(1) == target;
          } else {
            same = workspace.resolve(namespaces_at(searched.namespaces, ts_node_start_byte(node)),
                                     found) == target;
          }
          if (same) {
            if (!positions) {
              positions.emplace(text);
            }
            found_references.push_back({{searched.uri, positions->range(node)},
                                        std::string(found),
                                        ts_node_start_byte(node),
                                        scope()});
          }
        });
  };
  if (global) {
    for (const auto &[uri, searched] : workspace.documents) {
      if (cancel.cancelled()) {
        break;
      }
      search(searched);
    }
  } else {
    search(document);
  }
  // Documents in URL order (tree order within each), whatever the order of the table.
  std::stable_sort(found_references.begin(), found_references.end(),
                   [](const auto &a, const auto &b) { return a.location.uri < b.location.uri; });
  return found_references;
}

std::string rename_refusal(const Workspace &workspace, const Document &document,
                           const NodeInfo &word, const ReferenceTarget &target,
                           const std::string &new_name, const std::string &new_target,
                           const std::vector<Reference> &found,
                           const std::vector<std::string> &written);

} // namespace

std::vector<lsp::Location> find_references(const Workspace &workspace, const Document &document,
                                           lsp::Position position,
                                           const CancellationToken &cancel) {
  std::vector<lsp::Location> locations;
  for (auto &reference : references(workspace, document, position, nullptr, cancel)) {
    locations.push_back(std::move(reference.location));
  }
  return locations;
}

RenameAnswer rename(const Workspace &workspace, const Document &document, lsp::Position position,
                    const std::string &new_name, const CancellationToken &cancel) {
  ReferenceTarget target;
  auto found = references(workspace, document, position, &target, cancel);
  auto word = node_info_at(document, position);
  RenameAnswer answer;
  if (found.empty() || !word || cancel.cancelled()) {
    return answer;
  }
  // The new global: a name typed with a leading "." is the whole new name; otherwise the part
  // written at the cursor is replaced and the rest of the old name (its namespace) kept.
  const std::string_view at_cursor =
      word->text.starts_with('`') ? std::string_view(word->text).substr(1) : word->text;
  std::string new_target = new_name;
  if (target.global && !new_name.starts_with('.')) {
    if (target.name.ends_with(at_cursor) && target.name.size() > at_cursor.size()) {
      new_target = target.name.substr(0, target.name.size() - at_cursor.size()) + new_name;
    } else if (new_name.find('.') == std::string::npos) {
      new_target = std::string(namespace_prefix(target.name)) + new_name;
    }
  }
  // Each reference is written with the part of the old name it leaves off left off the new one,
  // where the new name still has it, and in full where it does not.
  std::vector<std::string> written;
  for (const Reference &reference : found) {
    if (!target.global) {
      written.push_back(new_name);
      continue;
    }
    std::string_view as_written = reference.written;
    const std::string_view mark = as_written.starts_with('`') ? "`" : "";
    as_written.remove_prefix(mark.size());
    const std::string_view left_off =
        std::string_view(target.name)
            .substr(0, target.name.size() - std::min(target.name.size(), as_written.size()));
    written.push_back(std::string(mark) + (new_target.starts_with(left_off)
                                               ? new_target.substr(left_off.size())
                                               : new_target));
  }
  answer.refusal =
      rename_refusal(workspace, document, *word, target, new_name, new_target, found, written);
  if (!answer.refusal.empty()) {
    return answer;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    answer.edits.push_back(
        {std::move(found[i].location.uri), {found[i].location.range, std::move(written[i])}});
  }
  return answer;
}

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '_'; }

// A name without namespace: a letter, then letters, digits and "_".
bool is_plain_name(std::string_view name) {
  return !name.empty() && is_name_start(name.front()) &&
         std::all_of(name.begin(), name.end(), is_name_char);
}

// A plain name, or plain names joined by "." with an optional leading "." (".lib.f", "lib.f").
bool is_dotted_name(std::string_view name) {
  if (name.starts_with('.')) {
    name.remove_prefix(1);
  }
  for (;;) {
    const size_t dot = name.find('.');
    if (!is_plain_name(name.substr(0, dot))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    name.remove_prefix(dot + 1);
  }
}

// The words q reads as its own wherever a name could stand, besides the built-in functions.
bool is_reserved_word(std::string_view name) {
  static constexpr std::string_view kWords[] = {
      "if", "do", "while", "select", "exec", "update", "delete", "by", "from", "where", "import"};
  return std::find(std::begin(kWords), std::end(kWords), name) != std::end(kWords);
}

// The identifiers of `body` itself, leaving out the bodies of functions written inside it: the
// names the function reads and writes.
template <typename Visit> void for_each_name_in_body(TSNode body, Visit &&visit) {
  syntax::walk(body, [&](TSNode node) {
    if (!ts_node_eq(node, body) && kind_of(node) == NodeKind::function_body) {
      return syntax::Visit::skip;
    }
    const NodeKind kind = kind_of(node);
    if (kind == NodeKind::local_identifier || kind == NodeKind::global_identifier) {
      visit(node);
    }
    return syntax::Visit::descend;
  });
}

// Why `new_name` cannot stand where the references `found` (of `target`, found from `word`)
// stand, or an empty string when it can. `written` gives the text each reference would get.
std::string rename_refusal(const Workspace &workspace, const Document &document,
                           const NodeInfo &word, const ReferenceTarget &target,
                           const std::string &new_name, const std::string &new_target,
                           const std::vector<Reference> &found,
                           const std::vector<std::string> &written) {
  const std::string quoted = "'" + new_name + "'";
  if (!(target.global ? is_dotted_name(new_name) : is_plain_name(new_name))) {
    if (!target.global && is_dotted_name(new_name)) {
      return quoted + " is not a name for a local: a parameter or local has no namespace";
    }
    return quoted + " is not a q name";
  }
  if (new_target == target.name) {
    return {};
  }
  if (workspace.is_builtin(new_name) || is_reserved_word(new_name) || is_system_name(new_target)) {
    return quoted + " is a reserved word or built-in of q";
  }
  // A global already defined anywhere in the workspace would merge with the renamed one (for a
  // local: shadow it in the function).
  const std::string global =
      target.global ? new_target : workspace.resolve(document, word.start_byte, new_name);
  for (const auto &[other_uri, other] : workspace.documents) {
    auto records = other.definitions.find(global);
    if (records == other.definitions.end()) {
      continue;
    }
    for (const auto &record : records->second) {
      if (!record.containerName || record.containerName->empty()) {
        return "'" + global + "' is already defined in " + workspace.shown_path(other_uri);
      }
    }
  }
  // Where a reference stands in a function, the name it would get must not be a parameter or
  // local of that function, nor a global the function reads: the reference would then mean
  // that name, or the function's other uses of that name would mean the renamed one. Each
  // function is checked once for each name, however many references it holds.
  std::set<std::tuple<std::string_view, uint32_t, std::string_view>> checked;
  for (size_t i = 0; i < found.size(); ++i) {
    const Reference &reference = found[i];
    const std::string_view text = written[i];
    if (reference.scope.empty() || text.starts_with('`')) {
      continue;
    }
    const Document &holder = workspace.documents.at(reference.location.uri);
    const TSNode node = ts_node_descendant_for_byte_range(
        ts_tree_root_node(holder.tree.get()), reference.start_byte, reference.start_byte + 1);
    const TSNode body = enclosing_function_body(node);
    if (ts_node_is_null(body) ||
        !checked.emplace(reference.location.uri, ts_node_start_byte(body), text).second) {
      continue;
    }
    const std::vector<std::string> parameters = enclosing_parameters(node, holder.text);
    if (std::find(parameters.begin(), parameters.end(), text) != parameters.end()) {
      return "'" + std::string(text) + "' is already a parameter of this function";
    }
    NodeInfo local_word;
    local_word.text = std::string(text);
    local_word.scope = reference.scope;
    if (!local_definitions(holder.definitions, local_word,
                           namespaces_at(holder.namespaces, reference.start_byte))
             .empty()) {
      return "'" + std::string(text) + "' is already a local of this function";
    }
    bool read = false;
    for_each_name_in_body(
        body, [&](TSNode name) { read = read || trimmed_text(holder.text, name) == text; });
    if (read) {
      return "'" + std::string(text) + "' is already used in this function";
    }
  }
  return {};
}

} // namespace

std::vector<lsp::DocumentHighlight> document_highlights(const Document &document,
                                                        lsp::Position position) {
  auto word = node_info_at(document, position);
  if (!word) {
    return {};
  }
  std::vector<lsp::DocumentHighlight> highlights;
  PositionMap positions(document.text);
  walk_candidates(document.tree.get(), document.text, word->text,
                  [&](TSNode node, std::string_view found, auto &) {
                    if (found == word->text) {
                      highlights.push_back({positions.range(node)});
                    }
                  });
  return highlights;
}

std::optional<lsp::Range> prepare_rename(const Document &document, lsp::Position position) {
  auto word = node_info_at(document, position);
  if (!word ||
      (word->kind != NodeKind::local_identifier && word->kind != NodeKind::global_identifier)) {
    return std::nullopt;
  }
  return word_range(document.text, *word);
}

} // namespace tarvik
