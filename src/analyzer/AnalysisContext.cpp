#include "analyzer/AnalysisContext.h"

#include <algorithm>

#include <fmt/format.h>

#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {

bool AnalysisContext::is_defined(std::string_view name, const NamespaceChain &namespaces) {
  return any_candidate(name, namespaces, lookup_buffer_, [&](std::string_view candidate) {
    return own_globals.contains(candidate) || is_global_name(candidate) ||
           is_system_name(candidate) || externals.matches(candidate);
  });
}

void AnalysisContext::open_namespace(std::string name, uint32_t byte) {
  if (!name.empty()) {
    open_namespaces.push_back(name);
  }
  namespace_name = std::move(name);
  results.spans.push_back({byte, open_namespaces});
}

void AnalysisContext::close_namespaces(uint32_t byte) {
  namespace_name.clear();
  open_namespaces.clear();
  results.spans.push_back({byte, {}});
}

std::string trimmed_string(std::string_view text, TSNode node) {
  return std::string(trimmed_text(text, node));
}

TSNode last_named_child(TSNode node) {
  uint32_t count = ts_node_named_child_count(node);
  return count > 0 ? ts_node_named_child(node, count - 1) : TSNode{};
}

std::vector<FormalParameter> formal_parameters(TSNode body, std::string_view text) {
  std::vector<FormalParameter> parameters;
  TSNode first = ts_node_named_child(body, 0);
  if (kind_of(first) != NodeKind::formal_parameters) {
    return parameters;
  }
  for (TSNode child : syntax::named_children(first)) {
    parameters.push_back({trimmed_string(text, child), child});
  }
  return parameters;
}

std::string function_body_name(TSNode parent, TSNode grandparent, std::string_view text,
                               bool *by_position) {
  if (ts_node_is_null(parent)) {
    return {};
  }
  bool in_expression = kind_of(parent) == NodeKind::expression_statement;
  if (in_expression && kind_of(grandparent) == NodeKind::assignment) {
    TSNode left = ts_node_named_child(grandparent, 0);
    TSNode value = last_named_child(grandparent);
    if (!ts_node_is_null(left) && !ts_node_is_null(value) &&
        kind_of(ts_node_named_child(value, 0)) == NodeKind::function_body) {
      return trimmed_string(text, left);
    }
  }
  if (in_expression || kind_of(parent) == NodeKind::call) {
    TSPoint start = ts_node_start_point(parent);
    if (by_position != nullptr) {
      *by_position = true;
    }
    return fmt::format("LAMBDA-{}-{}", start.row, start.column);
  }
  return {};
}

namespace {

// The index in `path` of the nearest `function_body` above its last node, or -1.
ptrdiff_t nearest_body(const std::vector<TSNode> &path) {
  for (size_t i = path.size() - 1; i-- > 0;) {
    if (kind_of(path[i]) == NodeKind::function_body) {
      return static_cast<ptrdiff_t>(i);
    }
  }
  return -1;
}

} // namespace

std::string enclosing_function_name(TSNode node, std::string_view text) {
  if (ts_node_is_null(node)) {
    return {};
  }
  auto path = syntax::path_to(node);
  ptrdiff_t body = path.empty() ? -1 : nearest_body(path);
  if (body < 0) {
    return {};
  }
  auto i = static_cast<size_t>(body);
  TSNode parent = i >= 1 ? path[i - 1] : TSNode{};
  TSNode grandparent = i >= 2 ? path[i - 2] : TSNode{};
  return function_body_name(parent, grandparent, text);
}

TSNode enclosing_function_body(TSNode node) {
  if (ts_node_is_null(node)) {
    return {};
  }
  auto path = syntax::path_to(node);
  ptrdiff_t body = path.empty() ? -1 : nearest_body(path);
  return body < 0 ? TSNode{} : path[static_cast<size_t>(body)];
}

} // namespace tarvik
