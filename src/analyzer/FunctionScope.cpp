#include "analyzer/FunctionScope.h"

#include <algorithm>

#include <fmt/format.h>

#include "analyzer/Linter.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

bool is_identifier(NodeKind kind) {
  return kind == NodeKind::local_identifier || kind == NodeKind::global_identifier;
}

} // namespace

NameSet parameter_names(const std::vector<FormalParameter> &formal) {
  NameSet names;
  if (formal.empty()) {
    names.insert({"x", "y", "z"});
  }
  for (const auto &parameter : formal) {
    names.insert(parameter.name);
  }
  return names;
}

bool FunctionScope::is_parameter(std::string_view name) const {
  if (formal_.empty()) {
    return name == "x" || name == "y" || name == "z";
  }
  return std::any_of(formal_.begin(), formal_.end(),
                     [&](const FormalParameter &parameter) { return parameter.name == name; });
}

void FunctionScope::check(TSNode body, TSNode body_parent) {
  // The named nodes of the body are walked in pre-order; `path` holds the ancestors of the
  // visited node, starting with the body's parent, for the table-column test of assignments.
  // Below an assignment only its value is walked, and the value itself is not examined.
  struct Level {
    TSNode node;
    TSNode only; // the one child walked below this node, or a null node for all of them
  };
  std::vector<Level> path{{body_parent, {}}};
  syntax::walk(
      body,
      [&](TSNode node) {
        if (path.size() == 1) {
          path.push_back({node, {}}); // the body itself
          return syntax::Visit::descend;
        }
        const Level &parent = path.back();
        if (!ts_node_is_null(parent.only)) {
          if (!ts_node_eq(node, parent.only)) {
            return syntax::Visit::skip;
          }
          path.push_back({node, {}});
          return syntax::Visit::descend;
        }
        Next next = Next::stop;
        TSNode value{};
        if (ts_node_is_named(node)) {
          NodeKind kind = context_.kinds.of(node);
          // Parameter lists and nested functions are passed over entirely.
          if (kind != NodeKind::formal_parameters && kind != NodeKind::function_body) {
            next = examine(node, path[path.size() - 2].node, &value);
          }
        }
        if (next == Next::stop) {
          return syntax::Visit::skip;
        }
        path.push_back({node, next == Next::descend_into_value ? value : TSNode{}});
        return syntax::Visit::descend;
      },
      [&](TSNode) { path.pop_back(); });
  report_unused();
}

FunctionScope::Next FunctionScope::examine(TSNode node, TSNode grandparent, TSNode *value) {
  switch (context_.kinds.of(node)) {
  case NodeKind::sql:
    // Column names in a query are not variables: only count the uses of known names.
    mark_query_uses(node);
    return Next::stop;
  case NodeKind::assignment: {
    // A column of a table literal is not a definition; its parts are examined as usual.
    if (!ts_node_is_null(grandparent) && context_.kinds.of(grandparent) == NodeKind::table) {
      return Next::descend;
    }
    record_assignment_target(ts_node_named_child(node, 0));
    *value = last_named_child(node);
    return ts_node_is_null(*value) ? Next::descend : Next::descend_into_value;
  }
  case NodeKind::local_identifier:
  case NodeKind::global_identifier:
    check_name(node);
    return Next::descend;
  default:
    return Next::descend;
  }
}

void FunctionScope::mark_query_uses(TSNode sql) {
  syntax::walk(sql, [&](TSNode node) {
    if (context_.kinds.of(node) == NodeKind::local_identifier) {
      std::string_view name = trimmed_text(context_.text, node);
      if (assigned_.contains(name) || is_parameter(name)) {
        used_.emplace(name);
      }
    }
    return syntax::Visit::descend;
  });
}

void FunctionScope::record_assignment_target(TSNode left) {
  if (ts_node_is_null(left)) {
    return;
  }
  NodeKind kind = context_.kinds.of(left);
  if (kind == NodeKind::call) {
    // a[i]:x changes a, which therefore counts as used.
    TSNode target = ts_node_named_child(left, 0);
    if (!ts_node_is_null(target) && is_identifier(context_.kinds.of(target))) {
      used_.emplace(trimmed_text(context_.text, target));
    }
    return;
  }
  if (!is_identifier(kind)) {
    return;
  }
  std::string_view name = trimmed_text(context_.text, left);
  if (assigned_.contains(name)) {
    used_.emplace(name); // assigning again counts as a use
    return;
  }
  locals_.emplace_back(std::string(name), context_.positions.range(left));
  assigned_.emplace(name);
}

void FunctionScope::check_name(TSNode identifier) {
  std::string_view name = trimmed_text(context_.text, identifier);
  if (used_.contains(name)) {
    return;
  }
  if (assigned_.contains(name) || is_parameter(name) || context_.is_defined(name, namespaces_)) {
    used_.emplace(name);
    return;
  }
  context_.diagnostics.push_back(make_diagnostic(context_.positions.range(identifier),
                                                 lsp::DiagnosticSeverity::Warning, true,
                                                 fmt::format("cannot find name '{}'", name)));
}

void FunctionScope::report_unused() {
  for (const auto &parameter : formal_) {
    if (parameter.name.ends_with('_') || used_.contains(parameter.name)) {
      continue;
    }
    context_.diagnostics.push_back(make_diagnostic(
        context_.positions.range(parameter.node), lsp::DiagnosticSeverity::Error, true,
        fmt::format("'{}' is defined but never used. Allowed unused args must match /_$/u.",
                    parameter.name)));
  }
  for (const auto &[name, range] : locals_) {
    if (used_.contains(name) || context_.is_global_name(name)) {
      continue;
    }
    context_.diagnostics.push_back(
        make_diagnostic(range, lsp::DiagnosticSeverity::Error, true,
                        fmt::format("'{}' is defined but never used.", name)));
  }
}

} // namespace tarvik
