// Document links from one walk over the syntax tree: `\l` lines are system statements, and
// `system "l path"` is the keyword followed by a string, or called with the string.
#include "analyzer/DocumentLinks.h"

#include <filesystem>

#include "support/Url.h"
#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a load's path lies in a text: byte offsets from the start of the text's node.
struct PathSpan {
  size_t start = 0;
  size_t end = 0;
};

// The path of a load command written as `command` ("l path" or "\l path", whose first
// `prefix` bytes are the command's name): the word after the blanks following the name. What
// may follow the word is `rest_allowed`'s call.
template <typename RestAllowed>
std::optional<PathSpan> load_path(std::string_view command, size_t prefix, RestAllowed &&allowed) {
  if (command.size() <= prefix || !is_blank(command[prefix])) {
    return std::nullopt;
  }
  size_t start = prefix;
  while (start < command.size() && is_blank(command[start])) {
    ++start;
  }
  size_t end = start;
  while (end < command.size() && !is_blank(command[end]) && command[end] != '\r' &&
         command[end] != '\n') {
    ++end;
  }
  if (end == start || !allowed(command.substr(end))) {
    return std::nullopt;
  }
  return PathSpan{start, end};
}

bool only_blanks(std::string_view rest) {
  for (char c : rest) {
    if (!is_blank(c) && c != '\r') {
      return false;
    }
  }
  return true;
}

class LinkFinder {
public:
  LinkFinder(const Document &document, std::string_view document_uri,
             const std::optional<std::string> &root_uri)
      : text_(document.text), kinds_(kinds_of(grammar_of(document.language))),
        positions_(document.text) {
    if (auto path = file_url_to_path(document_uri); path && path->starts_with('/')) {
      bases_.push_back(fs::path(*path).parent_path());
    }
    if (root_uri) {
      if (auto path = file_url_to_path(*root_uri); path && path->starts_with('/')) {
        bases_.emplace_back(*path);
      }
    }
  }

  void visit(TSNode node) {
    switch (kinds_.of(node)) {
    case NodeKind::system_statement:
      visit_command(node);
      break;
    case NodeKind::expression_statement:
      visit_expression(node);
      break;
    case NodeKind::call:
      visit_call(node);
      break;
    default:
      break;
    }
  }

  std::vector<DocumentLink> take() { return std::move(links_); }

private:
  // `\l path`, followed by nothing or by a comment.
  void visit_command(TSNode node) {
    std::string_view command = node_text(text_, node);
    if (!command.starts_with("\\l")) {
      return;
    }
    auto span = load_path(command, 2, [](std::string_view rest) {
      size_t at = rest.find_first_not_of(" \t\r");
      return at == std::string_view::npos || (at > 0 && rest[at] == '/');
    });
    if (span) {
      add(node, *span);
    }
  }

  // `system "l path"` as the last term of an expression.
  void visit_expression(TSNode node) {
    TSNode previous{};
    TSNode candidate{};
    syntax::for_each_child(node, [&](TSNode child) {
      if (ts_node_is_extra(child)) {
        return;
      }
      candidate = kinds_.of(child) == NodeKind::string && is_system(previous) ? child : TSNode{};
      previous = child;
    });
    if (!ts_node_is_null(candidate)) {
      visit_string(candidate);
    }
  }

  // `system["l path"]`.
  void visit_call(TSNode node) {
    TSNode function{};
    TSNode arguments{};
    syntax::for_each_child(node, [&](TSNode child) {
      if (!ts_node_is_named(child) || ts_node_is_extra(child)) {
        return;
      }
      if (ts_node_is_null(function)) {
        function = child;
      } else if (kinds_.of(child) == NodeKind::arguments) {
        arguments = child;
      }
    });
    if (!is_system(function) || ts_node_is_null(arguments) ||
        ts_node_named_child_count(arguments) != 1) {
      return;
    }
    TSNode argument = ts_node_named_child(arguments, 0);
    if (kinds_.of(argument) == NodeKind::expression_statement &&
        ts_node_named_child_count(argument) == 1 &&
        kinds_.of(ts_node_named_child(argument, 0)) == NodeKind::string) {
      visit_string(ts_node_named_child(argument, 0));
    }
  }

  bool is_system(TSNode node) const {
    return !ts_node_is_null(node) && kinds_.of(node) == NodeKind::reserved_identifier &&
           node_text(text_, node) == "system";
  }

  // A string holding "l path" and no escapes.
  void visit_string(TSNode node) {
    std::string_view quoted = node_text(text_, node);
    if (quoted.size() < 2 || !quoted.ends_with('"') ||
        quoted.find_first_of("\\\n") != std::string_view::npos) {
      return;
    }
    std::string_view content = quoted.substr(1, quoted.size() - 2);
    if (!content.starts_with('l')) {
      return;
    }
    if (auto span = load_path(content, 1, only_blanks)) {
      add(node, {span->start + 1, span->end + 1});
    }
  }

  // A link over `span` of the one-line node `node`, when the path names a file.
  void add(TSNode node, PathSpan span) {
    uint32_t start_byte = ts_node_start_byte(node);
    std::string_view written = node_text(text_, node).substr(span.start, span.end - span.start);
    auto target = resolve(written);
    if (!target) {
      return;
    }
    TSPoint start = ts_node_start_point(node);
    auto at = [&](size_t offset) {
      return positions_.position(start_byte + static_cast<uint32_t>(offset),
                                 {start.row, start.column + static_cast<uint32_t>(offset)});
    };
    links_.push_back({{at(span.start), at(span.end)}, path_to_file_url(target->string())});
  }

  std::optional<fs::path> resolve(std::string_view written) const {
    fs::path path(written);
    std::vector<fs::path> candidates;
    if (path.is_absolute()) {
      candidates.push_back(path);
    } else {
      for (const auto &base : bases_) {
        candidates.push_back(base / path);
      }
    }
    for (auto &candidate : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) {
        return candidate.lexically_normal();
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  const KindTable &kinds_;
  PositionMap positions_;
  std::vector<fs::path> bases_; // the document's folder, then the workspace folder
  std::vector<DocumentLink> links_;
};

} // namespace

std::vector<DocumentLink> document_links(const Document &document, std::string_view document_uri,
                                         const std::optional<std::string> &root_uri) {
  if (!document.tree) {
    return {};
  }
  LinkFinder finder(document, document_uri, root_uri);
  syntax::walk(ts_tree_root_node(document.tree.get()), [&](TSNode node) {
    finder.visit(node);
    return syntax::Visit::descend;
  });
  return finder.take();
}

} // namespace tarvik
