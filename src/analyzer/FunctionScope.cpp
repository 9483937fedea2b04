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
    TSNode only;           // the one child walked below this node, or a null node for all of them
    size_t deferred_start; // for a statement: where its waiting uses begin, else npos
  };
  constexpr size_t not_statement = static_cast<size_t>(-1);
  std::vector<Level> path{{body_parent, {}, not_statement}};
  bool empty_body = true;
  syntax::walk(
      body,
      [&](TSNode node) {
        if (path.size() == 1) {
          path.push_back({node, {}, not_statement}); // the body itself
          return syntax::Visit::descend;
        }
        const Level &parent = path.back();
        if (!ts_node_is_null(parent.only)) {
          if (!ts_node_eq(node, parent.only)) {
            return syntax::Visit::skip;
          }
          path.push_back({node, {}, not_statement});
          return syntax::Visit::descend;
        }
        // The node visited before this one, for the "::" of `name::value`.
        TSNode previous = previous_;
        previous_ = node;
        Next next = Next::stop;
        TSNode value{};
        size_t statement = not_statement;
        if (ts_node_is_named(node)) {
          NodeKind kind = context_.kinds.of(node);
          NodeKind parent_kind = context_.kinds.of(parent.node);
          // The elements of a body, of a control form and of a bracket block are statements,
          // each evaluated on its own.
          if (parent_kind == NodeKind::function_body || parent_kind == NodeKind::block ||
              parent_kind == NodeKind::function_ctrl_expression) {
            if (kind != NodeKind::formal_parameters && kind != NodeKind::comment &&
                kind != NodeKind::null_statement && parent_kind == NodeKind::function_body) {
              empty_body = false;
            }
            statement = deferred_.size();
          }
          // Parameter lists and nested functions are passed over entirely.
          if (kind != NodeKind::formal_parameters && kind != NodeKind::function_body) {
            next = kind == NodeKind::null ? global_assignment(previous)
                                          : examine(node, path[path.size() - 2].node, &value);
          }
        }
        if (next == Next::stop) {
          if (statement != not_statement) {
            resolve_deferred(statement);
          }
          return syntax::Visit::skip;
        }
        path.push_back({node, next == Next::descend_into_value ? value : TSNode{}, statement});
        return syntax::Visit::descend;
      },
      [&](TSNode) {
        if (path.back().deferred_start != not_statement) {
          resolve_deferred(path.back().deferred_start);
        }
        path.pop_back();
      });
  for (const Deferred &use : deferred_) {
    context_.results.diagnostics.push_back(make_diagnostic(
        rule::undefined_name, context_.positions.range(use.node), lsp::DiagnosticSeverity::Warning,
        true, fmt::format("cannot find name '{}'", use.name)));
  }
  report_unused(empty_body);
}

FunctionScope::Next FunctionScope::examine(TSNode node, TSNode grandparent, TSNode *value) {
  switch (context_.kinds.of(node)) {
  case NodeKind::sql:
    // Column names in a query are not variables: only count the uses of known names.
    mark_query_uses(node);
    return Next::stop;
  case NodeKind::assignment: {
    *value = last_named_child(node);
    // A column of a table literal is not a definition and its name is not a use: only the
    // value is examined.
    if (!ts_node_is_null(grandparent) && context_.kinds.of(grandparent) == NodeKind::table) {
      return ts_node_is_null(*value) ? Next::stop : Next::descend_into_value;
    }
    TSNode left = ts_node_named_child(node, 0);
    record_assignment_target(node, left);
    if (!ts_node_is_null(left) && context_.kinds.of(left) == NodeKind::call) {
      return Next::descend; // the indices and the value; the amended name is passed over
    }
    return ts_node_is_null(*value) ? Next::descend : Next::descend_into_value;
  }
  case NodeKind::local_identifier:
  case NodeKind::global_identifier:
    if (!ts_node_eq(node, amended_)) {
      check_name(node);
    }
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

void FunctionScope::record_assignment_target(TSNode assignment, TSNode left) {
  if (ts_node_is_null(left)) {
    return;
  }
  NodeKind kind = context_.kinds.of(left);
  if (kind == NodeKind::call) {
    // a[i]:x changes a, which therefore counts as used (a name that is no local is a global
    // amended in place); the indices are ordinary uses.
    TSNode target = ts_node_named_child(left, 0);
    if (!ts_node_is_null(target) && is_identifier(context_.kinds.of(target))) {
      used_.emplace(trimmed_text(context_.text, target));
      amended_ = target;
    }
    return;
  }
  // A qualified name is a global wherever it is assigned.
  if (kind != NodeKind::local_identifier) {
    return;
  }
  std::string_view name = trimmed_text(context_.text, left);
  if (assigned_.contains(name)) {
    used_.emplace(name); // assigning again counts as a use
    return;
  }
  // An amending assignment (x+:1, x,:y) changes what is already there: a parameter, or else
  // the global of that name.
  TSNode op = ts_node_named_child(assignment, 1);
  if (!ts_node_is_null(op) && trimmed_text(context_.text, op) != ":") {
    if (is_parameter(name)) {
      used_.emplace(name);
    }
    return;
  }
  locals_.emplace_back(std::string(name), context_.positions.range(left));
  assigned_.emplace(name);
}

FunctionScope::Next FunctionScope::global_assignment(TSNode previous) {
  // `name::value` is read as the name, the "::" item and the value: the name, just examined as a
  // use, is set globally instead, unless a parameter or a local has that name.
  if (ts_node_is_null(previous) || !is_identifier(context_.kinds.of(previous))) {
    return Next::stop;
  }
  if (!deferred_.empty() && ts_node_eq(deferred_.back().node, previous)) {
    deferred_.pop_back();
  }
  return Next::stop;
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
  // The control words read as names where the grammar takes no control form (in parentheses).
  if (name == "if" || name == "do" || name == "while") {
    return;
  }
  deferred_.push_back({identifier, name});
}

void FunctionScope::resolve_deferred(size_t first) {
  if (first >= deferred_.size()) {
    return;
  }
  auto kept = deferred_.begin() + static_cast<ptrdiff_t>(first);
  for (auto it = kept; it != deferred_.end(); ++it) {
    if (assigned_.contains(it->name)) {
      used_.emplace(it->name);
    } else {
      *kept++ = *it;
    }
  }
  deferred_.erase(kept, deferred_.end());
}

void FunctionScope::report_unused(bool empty_body) {
  // An empty body is a deliberate no-op callback, and a handler has the arguments q gives it.
  for (const auto &parameter : formal_) {
    if (empty_body || callback_ || parameter.name.ends_with('_') ||
        used_.contains(parameter.name)) {
      continue;
    }
    context_.results.diagnostics.push_back(make_diagnostic(
        rule::unused_parameter, context_.positions.range(parameter.node),
        lsp::DiagnosticSeverity::Error, true,
        fmt::format("'{}' is defined but never used. Allowed unused args must match /_$/u.",
                    parameter.name)));
  }
  for (const auto &[name, range] : locals_) {
    if (used_.contains(name) || context_.is_global_name(name)) {
      continue;
    }
    context_.results.diagnostics.push_back(
        make_diagnostic(rule::unused_local, range, lsp::DiagnosticSeverity::Error, true,
                        fmt::format("'{}' is defined but never used.", name)));
  }
}

} // namespace tarvik
