#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzer/CodeComplete.h"
#include "analyzer/NameResolution.h"
#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the candidates come from, best first: this is the rank after the quality of the match.
enum class Source : int { scope = 0, open_namespace = 1, document = 2, workspace = 3, builtin = 4 };

// The words q reads as control and query keywords.
constexpr std::array<std::string_view, 10> control_words = {
    "if", "do", "while", "select", "exec", "update", "delete", "from", "by", "where"};

// The names a function's body sees: its parameters (or the x, y, z it uses when it declares
// none) and its locals.
struct Frame {
  size_t open = 0;
  bool declares = false;
  bool live = false; // open at the cursor
  std::vector<std::string> parameters;
  std::array<bool, 3> implicit{};
  std::vector<std::string> locals;
};

// The functions open at `cursor`, innermost first, read from the text with braces, strings and
// comments told apart, so that an unfinished function is found too. A line that starts at its
// first column (other than with "}") starts a new statement and closes every function.
std::vector<Frame> enclosing_functions(std::string_view text, size_t cursor) {
  std::vector<Frame> stack;
  std::vector<Frame> done;
  bool marked = false;
  const auto mark = [&] {
    marked = true;
    for (auto &frame : stack) {
      frame.live = true;
    }
  };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!marked && i >= cursor) {
      mark();
    }
    const char c = text[i];
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '}' && c != '/') {
      if (marked) {
        break;
      }
      stack.clear();
    }
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
      }
      ++i;
      continue;
    }
    if (c == '/' && (line_start || text[i - 1] == ' ' || text[i - 1] == '\t')) {
      while (i < n && text[i] != '\n') {
        ++i;
      }
      continue;
    }
    if (c == '{') {
      Frame frame;
      frame.open = i;
      size_t j = i + 1;
      while (j < n && (text[j] == ' ' || text[j] == '\t')) {
        ++j;
      }
      if (j < n && text[j] == '[') {
        frame.declares = true;
        size_t k = j + 1;
        std::string name;
        for (; k < n && text[k] != ']' && text[k] != '}' && text[k] != '{'; ++k) {
          if (text[k] == ';') {
            if (!name.empty()) {
              frame.parameters.push_back(name);
            }
            name.clear();
          } else if (is_name_char(text[k])) {
            name += text[k];
          }
        }
        if (!name.empty()) {
          frame.parameters.push_back(name);
        }
        i = k < n && text[k] == ']' ? k + 1 : k;
      } else {
        ++i;
      }
      stack.push_back(std::move(frame));
      continue;
    }
    if (c == '}') {
      if (!stack.empty()) {
        if (stack.back().live) {
          done.push_back(std::move(stack.back()));
        }
        stack.pop_back();
      }
      ++i;
      if (marked &&
          std::none_of(stack.begin(), stack.end(), [](const Frame &frame) { return frame.live; })) {
        break;
      }
      continue;
    }
    if (is_digit(c) || (c == '_' && i > 0 && is_name_char(text[i - 1]))) {
      while (i < n && is_name_char(text[i])) {
        ++i;
      }
      continue;
    }
    if (is_letter(c) || (c == '.' && i + 1 < n && is_letter(text[i + 1]))) {
      const size_t begin = i;
      while (i < n && is_name_char(text[i])) {
        ++i;
      }
      if (stack.empty() || (begin <= cursor && cursor <= i)) {
        continue; // outside any function, or the name being typed
      }
      const std::string_view name = text.substr(begin, i - begin);
      Frame &frame = stack.back();
      if (name.size() == 1 && name[0] >= 'x' && name[0] <= 'z') {
        frame.implicit[static_cast<size_t>(name[0] - 'x')] = true;
      }
      size_t j = i;
      while (j < n && (text[j] == ' ' || text[j] == '\t')) {
        ++j;
      }
      const bool assigned = j < n && text[j] == ':' && (j + 1 >= n || text[j + 1] != ':');
      if (assigned && name.find('.') == std::string_view::npos &&
          std::find(frame.locals.begin(), frame.locals.end(), name) == frame.locals.end()) {
        frame.locals.emplace_back(name);
      }
      continue;
    }
    ++i;
  }
  if (!marked) {
    mark();
  }
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->live) {
      done.push_back(std::move(*it));
    }
  }
  return done;
}

bool word_start(std::string_view s, size_t i) {
  return i == 0 || s[i - 1] == '.' || s[i - 1] == '_' ||
         (s[i] >= 'A' && s[i] <= 'Z' && s[i - 1] >= 'a' && s[i - 1] <= 'z');
}

// The rank as text that sorts like the number.
std::string rank_text(size_t rank) {
  std::string text = std::to_string(rank);
  return std::string(text.size() < 6 ? 6 - text.size() : 0, '0') + text;
}

struct Candidate {
  std::string label;
  Source source = Source::builtin;
  lsp::CompletionItemKind kind = lsp::CompletionItemKind::Variable;
  std::optional<std::string> detail;
  int score = 0;
};

} // namespace

TypedName typed_name(std::string_view text, lsp::Position position) {
  TypedName name;
  const TSPoint point = to_point(text, position.line, position.character);
  size_t row_start = 0;
  for (uint32_t row = 0; row < point.row; ++row) {
    const size_t feed = text.find('\n', row_start);
    if (feed == std::string_view::npos) {
      // Past the last row: nothing is being typed there.
      name.begin = name.cursor = name.end = text.size();
      name.insert = name.replace = {position, position};
      return name;
    }
    row_start = feed + 1;
  }
  const size_t cursor = std::min(text.size(), row_start + point.column);
  size_t begin = cursor;
  while (begin > row_start && is_name_char(text[begin - 1])) {
    --begin;
  }
  size_t end = cursor;
  while (end < text.size() && is_name_char(text[end])) {
    ++end;
  }
  name.begin = begin;
  name.cursor = cursor;
  name.end = end;
  name.prefix = text.substr(begin, cursor - begin);
  // Name characters are ASCII: one UTF-16 unit each.
  const lsp::Position at = to_lsp_position(text, static_cast<uint32_t>(cursor), point);
  const lsp::Position start{at.line, at.character - static_cast<uint32_t>(cursor - begin)};
  const lsp::Position stop{at.line, at.character + static_cast<uint32_t>(end - cursor)};
  name.insert = {start, at};
  name.replace = {start, stop};
  return name;
}

std::optional<int> match_score(std::string_view pattern, std::string_view candidate) {
  constexpr int prefix = 100000;
  if (candidate.starts_with(pattern)) {
    return prefix;
  }
  const size_t m = pattern.size();
  const size_t n = candidate.size();
  if (m > n) {
    return std::nullopt;
  }
  // best[j]: the best score of the pattern so far with its last character at candidate[j].
  constexpr int none = -1;
  std::vector<int> previous(n, none);
  std::vector<int> current(n, none);
  for (size_t i = 0; i < m; ++i) {
    int best_before = i == 0 ? 0 : none; // the best of previous[0..j-2]
    for (size_t j = 0; j < n; ++j) {
      current[j] = none;
      if (i > 0 && j >= 2 && previous[j - 2] > best_before) {
        best_before = previous[j - 2];
      }
      if (lower(pattern[i]) != lower(candidate[j])) {
        continue;
      }
      const int gain = word_start(candidate, j) ? 8 : 1;
      int from = best_before;
      if (i > 0 && j >= 1 && previous[j - 1] != none) {
        from = std::max(from, previous[j - 1] + 3); // right after the previous match
      }
      if (i == 0) {
        from = 0;
      }
      if (from != none) {
        current[j] = from + gain;
      }
    }
    std::swap(previous, current);
  }
  const int best = *std::max_element(previous.begin(), previous.end());
  if (best == none) {
    return std::nullopt;
  }
  return std::min(best, prefix - 1);
}

std::vector<lsp::CompletionItem> completion(const Workspace &workspace, const Document *document,
                                            lsp::Position position,
                                            const CancellationToken &cancel) {
  std::optional<TypedName> typed;
  if (document != nullptr) {
    typed = typed_name(document->text, position);
  }
  const std::string_view prefix = typed ? typed->prefix : std::string_view{};
  // After "ns." only that namespace's members and sub-namespaces are offered, each once; the
  // rest of the prefix is matched against the member's name.
  const size_t last_dot = prefix.rfind('.');
  const bool in_namespace = last_dot != std::string_view::npos && last_dot > 0;
  const std::string_view namespace_part =
      in_namespace ? prefix.substr(0, last_dot + 1) : std::string_view{};
  const std::string_view pattern = in_namespace ? prefix.substr(last_dot + 1) : prefix;

  std::vector<Candidate> candidates;
  std::unordered_map<std::string, size_t> index;
  // `detail` makes the item's detail; it is called only for an item that is offered, as the
  // details of workspace names cost a signature lookup each.
  const auto offer = [&](std::string_view name, Source source, lsp::CompletionItemKind kind,
                         const auto &detail) {
    std::string label(name);
    if (in_namespace) {
      if (!name.starts_with(namespace_part)) {
        return;
      }
      const size_t dot = name.find('.', namespace_part.size());
      if (dot != std::string_view::npos) {
        label.resize(dot);
        kind = lsp::CompletionItemKind::Module;
      }
    } else if (!prefix.empty() && prefix.starts_with('.') != name.starts_with('.')) {
      return;
    }
    if (index.contains(label)) {
      return;
    }
    const std::string_view matched = std::string_view(label).substr(namespace_part.size());
    const auto score = match_score(pattern, matched);
    if (!score) {
      return;
    }
    const bool module = kind == lsp::CompletionItemKind::Module;
    index.emplace(label, candidates.size());
    candidates.push_back(
        {std::move(label), source, kind,
         module ? std::optional<std::string>{} : std::optional<std::string>(detail()), *score});
  };
  const auto fixed = [](const char *text) { return [text] { return std::string(text); }; };

  // Parameters and locals of the functions around the cursor.
  if (typed) {
    for (const Frame &frame : enclosing_functions(document->text, typed->cursor)) {
      for (const auto &parameter : frame.parameters) {
        offer(parameter, Source::scope, lsp::CompletionItemKind::Variable, fixed("parameter"));
      }
      if (!frame.declares) {
        for (size_t k = 0; k < 3; ++k) {
          if (frame.implicit[k]) {
            offer(std::string(1, static_cast<char>('x' + k)), Source::scope,
                  lsp::CompletionItemKind::Variable, fixed("parameter"));
          }
        }
      }
      for (const auto &local : frame.locals) {
        offer(local, Source::scope, lsp::CompletionItemKind::Variable, fixed("local"));
      }
    }
  }

  // The globals of each document, by spelling; a name is global when one of its definitions is.
  const std::vector<const Document *> documents = workspace.sorted_documents();
  const auto globals_of = [](const Document &from) {
    std::vector<const DefinitionMap::value_type *> names;
    for (const auto &entry : from.definitions) {
      if (std::any_of(entry.second.begin(), entry.second.end(),
                      [](const auto &record) { return !record.containerName; })) {
        names.push_back(&entry);
      }
    }
    std::sort(names.begin(), names.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    return names;
  };
  std::unordered_set<std::string_view> builtin_names;
  builtin_names.reserve(workspace.builtins.size());
  for (const auto &entry : workspace.builtins) {
    builtin_names.insert(entry.label);
  }
  // `from` is the document that defines the name: its own signature describes it.
  const auto user_item = [&](const Document &from, const DefinitionMap::value_type &entry,
                             std::string_view label, Source source) {
    const auto &[name, records] = entry;
    if (builtin_names.contains(name)) {
      return; // q's own names cannot be redefined: the catalogue's item stands
    }
    const bool function = records.front().kind == lsp::SymbolKind::Function;
    offer(label, source,
          function ? lsp::CompletionItemKind::Function : lsp::CompletionItemKind::Variable, [&] {
            std::string detail = entry.first;
            if (const lsp::SignatureHelp *help = recorded_signature(from, entry.first);
                help != nullptr && !help->signatures.empty()) {
              detail += help->signatures.front().label;
            }
            detail += " in ";
            detail += workspace.shown_path(entry.second.front().location.uri);
            return detail;
          });
  };

  // Names of the namespaces open at the cursor, relative (as q resolves them there) and
  // qualified, innermost namespace first.
  if (typed) {
    const NamespaceChain &open =
        namespaces_at(document->namespaces, static_cast<uint32_t>(typed->cursor));
    for (auto space = open.rbegin(); space != open.rend(); ++space) {
      const std::string inside = *space + ".";
      for (const Document *from : documents) {
        if (cancel.cancelled()) {
          break;
        }
        for (const auto *entry : globals_of(*from)) {
          if (entry->first.starts_with(inside)) {
            user_item(*from, *entry, std::string_view(entry->first).substr(inside.size()),
                      Source::open_namespace);
            user_item(*from, *entry, entry->first, Source::open_namespace);
          }
        }
      }
    }
  }
  if (document != nullptr) {
    for (const auto *entry : globals_of(*document)) {
      user_item(*document, *entry, entry->first, Source::document);
    }
  }
  for (const Document *from : documents) {
    if (cancel.cancelled()) {
      break;
    }
    if (from == document) {
      continue;
    }
    for (const auto *entry : globals_of(*from)) {
      user_item(*from, *entry, entry->first, Source::workspace);
    }
  }
  for (const auto &entry : workspace.builtins) {
    auto kind = entry.kind;
    if (kind == lsp::CompletionItemKind::Method) {
      kind = lsp::CompletionItemKind::Function;
    }
    if (std::find(control_words.begin(), control_words.end(), entry.label) != control_words.end()) {
      kind = lsp::CompletionItemKind::Keyword;
    }
    offer(entry.label, Source::builtin, kind, [&] { return entry.detail; });
  }

  // Prefix matches first, then fuzzy ones by score; within each, by source, then by spelling.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
    const bool a_prefix = a.score >= 100000;
    const bool b_prefix = b.score >= 100000;
    if (a_prefix != b_prefix) {
      return a_prefix;
    }
    if (a.source != b.source) {
      return a.source < b.source;
    }
    if (a.score != b.score) {
      return a.score > b.score;
    }
    return a.label < b.label;
  });
  std::vector<lsp::CompletionItem> items;
  items.reserve(candidates.size());
  for (size_t rank = 0; rank < candidates.size(); ++rank) {
    Candidate &candidate = candidates[rank];
    lsp::CompletionItem item;
    item.kind = candidate.kind;
    item.detail = std::move(candidate.detail);
    item.sortText = rank_text(rank);
    item.filterText = candidate.label;
    if (typed) {
      item.textEdit = lsp::InsertReplaceEdit{candidate.label, typed->insert, typed->replace};
    }
    item.label = std::move(candidate.label);
    items.push_back(std::move(item));
  }
  return items;
}

} // namespace tarvik
