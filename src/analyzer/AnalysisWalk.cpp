// The analysis walk: one pre-order pass over a document's tree recording definitions,
// namespaces, semantic tokens and the reports that need only the document, and queuing the scope
// checks of its functions.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "analyzer/AnalysisContext.h"
#include "analyzer/FunctionScope.h"
#include "analyzer/Linter.h"
#include "analyzer/SemanticHighlighting.h"
#include "analyzer/Signature.h"
#include "support/Log.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

constexpr std::string_view log_target = "tarvik::analyzer";

lsp::SignatureHelp signature_of(const std::vector<FormalParameter> &formal) {
  std::vector<std::string_view> parts;
  std::vector<std::string> parameters;
  for (const auto &parameter : formal) {
    parts.push_back(parameter.name);
    parameters.push_back(parameter.name);
  }
  return make_signature(parts, std::move(parameters));
}

// The name of the function enclosing the node at `site`, from the walk's ancestor stack.
std::string enclosing_name(const NodeSite &site, AnalysisContext &context) {
  if (!site.has_parent() || site.parent().function_body < 0) {
    return {};
  }
  auto index = static_cast<size_t>(site.parent().function_body);
  TSNode parent = index >= 1 ? site.ancestors[index - 1].node : TSNode{};
  TSNode grandparent = index >= 2 ? site.ancestors[index - 2].node : TSNode{};
  return function_body_name(parent, grandparent, context.text, &context.named_by_position);
}

// Records a definition of `name_node`'s text (or of `written` when it is given) made by the
// node `site.node`, over `range`. `global` tells that the name is set globally wherever it is
// written; otherwise it is a global only at the top level.
void record_name(const NodeSite &site, TSNode name_node, std::string_view written, bool global,
                 TSNode value, lsp::Range range, AnalysisContext &context) {
  std::string scope = enclosing_name(site, context);
  std::string name(written);
  bool qualified =
      name.starts_with('.') ||
      (!ts_node_is_null(name_node) && context.kinds.of(name_node) == NodeKind::global_identifier);
  if (!context.namespace_name.empty() && !qualified) {
    name = fmt::format("{}.{}", context.namespace_name, name);
  }
  if (scope.empty() || qualified || global) {
    context.results.globals.push_back(name);
  }

  lsp::SymbolKind kind = lsp::SymbolKind::Variable;
  TSNode body = ts_node_is_null(value) ? TSNode{} : ts_node_named_child(value, 0);
  if (!ts_node_is_null(body) && context.kinds.of(body) == NodeKind::function_body) {
    kind = lsp::SymbolKind::Function;
    auto parameters = formal_parameters(body, context.text);
    if (!parameters.empty()) {
      context.results.signatures.emplace_back(name, signature_of(parameters));
    }
  }

  lsp::SymbolInformation symbol;
  symbol.name = name;
  symbol.kind = kind;
  symbol.location = {context.uri, range};
  if (!scope.empty() && !global) {
    symbol.containerName = std::move(scope);
  }
  context.results.definitions.push_back(std::move(symbol));
}

// Whether the assignment at `site` names a column (of a table literal, or in the column list of
// a query) rather than a variable.
bool is_column(const NodeSite &site) {
  if (site.ancestors.size() < 2) {
    return false;
  }
  NodeKind parent = site.parent().kind;
  NodeKind grandparent = site.ancestors[site.ancestors.size() - 2].kind;
  if (grandparent == NodeKind::table) {
    return parent == NodeKind::columns || parent == NodeKind::key_columns;
  }
  return parent == NodeKind::expression_statement &&
         (grandparent == NodeKind::select_phase || grandparent == NodeKind::by_phase);
}

void enter_namespace(TSNode node, AnalysisContext &context) {
  TSNode name = ts_node_named_child(node, 1);
  if (ts_node_is_null(name)) {
    return;
  }
  std::string_view text = node_text(context.text, name);
  context.open_namespace(is_valid_utf8(text) ? std::string(text) : std::string(),
                         ts_node_start_byte(node));
}

// The parameters of the function bodies the walk is inside, innermost last.
using ParameterStack = std::vector<NameSet>;

// Whether `left`, the left side of an assignment, names a handler of the .z namespace, which q
// calls with a fixed number of arguments.
bool is_handler_name(TSNode left, const AnalysisContext &context) {
  NodeKind kind = context.kinds.of(left);
  return kind == NodeKind::support_callback ||
         trimmed_text(context.text, left).starts_with(".z.") ||
         (context.namespace_name == ".z" && kind == NodeKind::local_identifier);
}

// The name `left` defines where it is written: qualified with the namespace open there unless
// it is qualified already.
std::string defined_name(TSNode left, const AnalysisContext &context) {
  std::string name = trimmed_string(context.text, left);
  if (!context.namespace_name.empty() && !name.starts_with('.') &&
      context.kinds.of(left) != NodeKind::global_identifier) {
    name = fmt::format("{}.{}", context.namespace_name, name);
  }
  return name;
}

// A handler set to a named function («.z.pc:.ipc.closed») makes that function a handler too.
// Such names go into the document's globals behind a mark no q name starts with, so the scope
// checks see them and are run again when they change.
void record_handler_function(TSNode assignment, AnalysisContext &context) {
  TSNode left = ts_node_named_child(assignment, 0);
  TSNode value = last_named_child(assignment);
  if (ts_node_is_null(left) || ts_node_is_null(value) || !is_handler_name(left, context) ||
      ts_node_named_child_count(value) != 1) {
    return;
  }
  TSNode function = ts_node_named_child(value, 0);
  NodeKind kind = context.kinds.of(function);
  if (kind == NodeKind::local_identifier || kind == NodeKind::global_identifier) {
    context.results.globals.push_back(std::string(handler_mark) + defined_name(function, context));
  }
}

void record_definition(const NodeSite &site, AnalysisContext &context) {
  TSNode left = ts_node_named_child(site.node, 0);
  if (ts_node_is_null(left) || is_column(site)) {
    return;
  }
  record_handler_function(site.node, context);
  record_name(site, left, trimmed_text(context.text, left), false, last_named_child(site.node),
              context.positions.range(site.node), context);
}

// `name::value` (a name, the "::" item, the value) sets the global name, in a function too; so
// does `` `name set value ``.
void record_global_setting(const NodeSite &site, AnalysisContext &context) {
  TSNode name = site.previous_named;
  if (ts_node_is_null(name) || !site.has_parent() ||
      site.parent().kind != NodeKind::expression_statement) {
    return;
  }
  NodeKind kind = context.kinds.of(name);
  std::string_view written = trimmed_text(context.text, name);
  if (site.kind == NodeKind::null) {
    if (kind != NodeKind::local_identifier && kind != NodeKind::global_identifier) {
      return;
    }
  } else {
    // `:path set v writes a file: only a name is defined.
    if (kind != NodeKind::constant_symbol || trimmed_text(context.text, site.node) != "set" ||
        written.size() < 2 || written[1] == ':') {
      return;
    }
    written.remove_prefix(1);
    name = TSNode{};
  }
  TSNode expression = site.parent().node;
  lsp::Range range =
      context.positions.range(ts_node_is_null(name) ? site.previous_named : name, expression);
  record_name(site, name, written, true, TSNode{}, range, context);
}
// The function body at `site` when it is the value of an assignment: that assignment's left
// side, or a null node.
TSNode assigned_to(const NodeSite &site) {
  if (site.ancestors.size() < 2 || site.parent().kind != NodeKind::expression_statement ||
      site.ancestors[site.ancestors.size() - 2].kind != NodeKind::assignment) {
    return {};
  }
  return ts_node_named_child(site.ancestors[site.ancestors.size() - 2].node, 0);
}

// Queues the scope checks of the body for the end of the walk and answers its parameters.
NameSet visit_function_body(const NodeSite &site, AnalysisContext &context) {
  auto formal = formal_parameters(site.node, context.text);
  NameSet parameters = parameter_names(formal);
  TSNode left = assigned_to(site);
  bool handler = false;
  std::string name;
  if (!ts_node_is_null(left)) {
    handler = is_handler_name(left, context);
    if (!handler && !formal.empty()) {
      name = defined_name(left, context);
    }
  }
  context.pending_scopes.push_back({site.node, site.has_parent() ? site.parent().node : TSNode{},
                                    std::move(formal), context.open_namespaces,
                                    context.results.diagnostics.size(), handler, std::move(name)});
  return parameters;
}

} // namespace

std::vector<lsp::Diagnostic> merge_scope_checks(std::span<const PendingScope> pending,
                                                std::vector<lsp::Diagnostic> walk_reports,
                                                size_t first, AnalysisContext &context) {
  if (pending.empty()) {
    return walk_reports;
  }
  context.results.diagnostics.clear();
  context.results.diagnostics.reserve(walk_reports.size());
  size_t next = 0;
  for (const auto &body : pending) {
    while (next + first < body.diagnostics_before) {
      context.results.diagnostics.push_back(std::move(walk_reports[next++]));
    }
    bool handler =
        body.handler ||
        (!body.name.empty() && context.own_globals.contains(std::string(handler_mark) + body.name));
    FunctionScope scope(body.formal, body.namespaces, handler, context);
    scope.check(body.body, body.body_parent);
  }
  while (next < walk_reports.size()) {
    context.results.diagnostics.push_back(std::move(walk_reports[next++]));
  }
  return std::move(context.results.diagnostics);
}

namespace {

// The per-node visit of the analysis walk. Answers whether to descend into the node; for a
// function body it also leaves the body's parameters in `body_parameters`.
bool visit(const NodeSite &site, const ParameterStack &open_bodies, NameSet &body_parameters,
           AnalysisContext &context) {
  bool in_body = site.has_parent() && site.parent().function_body >= 0;
  if (is_suppressed(site, context)) {
    // Parameter tokens belong to the enclosing body, which is not suppressed.
    if (in_body) {
      emit_parameter_tokens_below(site.node, open_bodies.back(), context);
    }
    return false;
  }
  if (in_body && site.kind == NodeKind::local_identifier) {
    emit_parameter_token(site.node, open_bodies.back(), context);
  }
  if (site.kind == NodeKind::error) {
    report_syntax_error(site.node, context);
    return true;
  }
  if (ts_node_is_missing(site.node)) {
    report_missing_node(site.node, context);
    return true;
  }
  switch (site.kind) {
  case NodeKind::assignment:
    record_definition(site, context);
    break;
  case NodeKind::namespace_:
    enter_namespace(site.node, context);
    break;
  case NodeKind::namespace_end:
    // Namespaces are not stacked: any end leaves every namespace.
    context.close_namespaces(ts_node_start_byte(site.node));
    break;
  case NodeKind::function_body:
    body_parameters = visit_function_body(site, context);
    break;
  case NodeKind::separator:
    check_separator(site, context);
    break;
  case NodeKind::null:
    record_global_setting(site, context);
    break;
  case NodeKind::reserved_identifier:
    record_global_setting(site, context);
    check_unreachable_code(site, context);
    break;
  case NodeKind::return_statement:
    check_unreachable_code(site, context);
    break;
  case NodeKind::dictionary:
    check_dictionary(site.node, context);
    break;
  default:
    break;
  }
  return true;
}

} // namespace

namespace {

// The walk over one subtree, in pre-order, keeping the ancestors of the current node, the
// previous named sibling at each level and the parameters of the open function bodies on
// explicit stacks, so the depth of the tree never reaches the call stack. `ancestors` and
// `previous_named` hold the levels above the subtree, and are left so.
void walk_subtree(TSNode top, std::vector<Ancestor> &ancestors, std::vector<TSNode> &previous_named,
                  AnalysisContext &context) {
  ParameterStack open_bodies;
  NameSet body_parameters;
  // A node is done with: it becomes the previous named sibling of the nodes after it.
  auto finish = [&](TSNode node) {
    if (!previous_named.empty() && ts_node_is_named(node)) {
      previous_named.back() = node;
    }
  };
  auto enter = [&](TSNode node) {
    NodeKind kind = context.kinds.of(node);
    NodeSite site{node, kind, previous_named.empty() ? TSNode{} : previous_named.back(), ancestors};
    if (kind == NodeKind::function_body) {
      body_parameters.clear();
    }
    if (!visit(site, open_bodies, body_parameters, context)) {
      finish(node);
      return syntax::Visit::skip;
    }
    auto index = static_cast<int32_t>(ancestors.size());
    int32_t function_body = ancestors.empty() ? -1 : ancestors.back().function_body;
    int32_t expression = ancestors.empty() ? -1 : ancestors.back().expression_statement;
    if (kind == NodeKind::function_body) {
      function_body = index;
      open_bodies.push_back(std::move(body_parameters));
    } else if (kind == NodeKind::expression_statement) {
      expression = index;
    }
    ancestors.push_back({node, kind, function_body, expression});
    previous_named.emplace_back();
    return syntax::Visit::descend;
  };
  auto leave = [&](TSNode node) {
    if (ancestors.back().kind == NodeKind::function_body) {
      open_bodies.pop_back();
    }
    ancestors.pop_back();
    previous_named.pop_back();
    finish(node);
  };
  syntax::walk(top, enter, leave);
}

} // namespace

void walk_root(TSNode root, AnalysisContext &context) {
  context.root = root;
  ParameterStack open_bodies;
  NameSet body_parameters;
  visit(NodeSite{root, context.kinds.of(root), TSNode{}, {}}, open_bodies, body_parameters,
        context);
}

void walk_top_level(TSNode node, TSNode previous_named, AnalysisContext &context) {
  // The root is the one ancestor; as the root is neither a function body nor an expression
  // statement, it opens neither.
  std::vector<Ancestor> &ancestors = context.ancestor_stack;
  std::vector<TSNode> &siblings = context.sibling_stack;
  ancestors.assign(1, {context.root, context.kinds.of(context.root), -1, -1});
  siblings.assign(1, previous_named);
  walk_subtree(node, ancestors, siblings, context);
}

} // namespace tarvik
