#include "analyzer/Analyzer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "analyzer/AnalysisContext.h"
#include "analyzer/Catalogue.h"
#include "analyzer/FunctionScope.h"
#include "analyzer/IncrementalAnalysis.h"
#include "analyzer/Linter.h"
#include "analyzer/Reparse.h"
#include "analyzer/SemanticHighlighting.h"
#include "analyzer/Signature.h"
#include "support/Log.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"
#include "tarvik_grammars.h"

namespace tarvik {
namespace {

constexpr std::string_view log_target = "tarvik::analyzer";

// A parser for `language`; a language the runtime rejects (or none at all) stops the program.
ParserPtr make_parser(const TSLanguage *language, const char *failure) {
  ParserPtr parser(ts_parser_new());
  if (language == nullptr || !ts_parser_set_language(parser.get(), language)) {
    log::error("tarvik", "{}", failure);
    std::fprintf(stderr, "%s\n", failure);
    std::exit(EXIT_FAILURE);
  }
  return parser;
}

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
std::string enclosing_name(const NodeSite &site, std::string_view text) {
  if (!site.has_parent() || site.parent().function_body < 0) {
    return {};
  }
  auto index = static_cast<size_t>(site.parent().function_body);
  TSNode parent = index >= 1 ? site.ancestors[index - 1].node : TSNode{};
  TSNode grandparent = index >= 2 ? site.ancestors[index - 2].node : TSNode{};
  return function_body_name(parent, grandparent, text);
}

// Records a definition of `name_node`'s text (or of `written` when it is given) made by the
// node `site.node`, over `range`. `global` tells that the name is set globally wherever it is
// written; otherwise it is a global only at the top level.
void record_name(const NodeSite &site, TSNode name_node, std::string_view written, bool global,
                 TSNode value, lsp::Range range, AnalysisContext &context) {
  std::string scope = enclosing_name(site, context.text);
  std::string name(written);
  bool qualified =
      name.starts_with('.') ||
      (!ts_node_is_null(name_node) && context.kinds.of(name_node) == NodeKind::global_identifier);
  if (!context.namespace_name.empty() && !qualified) {
    name = fmt::format("{}.{}", context.namespace_name, name);
  }
  if (scope.empty() || qualified || global) {
    context.globals.push_back(name);
  }

  lsp::SymbolKind kind = lsp::SymbolKind::Variable;
  TSNode body = ts_node_is_null(value) ? TSNode{} : ts_node_named_child(value, 0);
  if (!ts_node_is_null(body) && context.kinds.of(body) == NodeKind::function_body) {
    kind = lsp::SymbolKind::Function;
    auto parameters = formal_parameters(body, context.text);
    if (!parameters.empty()) {
      context.signatures.emplace_back(name, signature_of(parameters));
    }
  }

  lsp::SymbolInformation symbol;
  symbol.name = name;
  symbol.kind = kind;
  symbol.location = {context.uri, range};
  if (!scope.empty() && !global) {
    symbol.containerName = std::move(scope);
  }
  context.definitions.push_back(std::move(symbol));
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
    context.globals.push_back(std::string(handler_mark) + defined_name(function, context));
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
                                    context.diagnostics.size(), handler, std::move(name)});
  return parameters;
}

} // namespace

std::vector<lsp::Diagnostic> merge_scope_checks(std::span<const PendingScope> pending,
                                                std::vector<lsp::Diagnostic> walk_reports,
                                                size_t first, AnalysisContext &context) {
  if (pending.empty()) {
    return walk_reports;
  }
  context.diagnostics.clear();
  context.diagnostics.reserve(walk_reports.size());
  size_t next = 0;
  for (const auto &body : pending) {
    while (next + first < body.diagnostics_before) {
      context.diagnostics.push_back(std::move(walk_reports[next++]));
    }
    bool handler =
        body.handler ||
        (!body.name.empty() && context.own_globals.contains(std::string(handler_mark) + body.name));
    FunctionScope scope(body.formal, body.namespaces, handler, context);
    scope.check(body.body, body.body_parent);
  }
  while (next < walk_reports.size()) {
    context.diagnostics.push_back(std::move(walk_reports[next++]));
  }
  return std::move(context.diagnostics);
}

void run_scope_checks(AnalysisContext &context) {
  std::vector<lsp::Diagnostic> walk_reports = std::move(context.diagnostics);
  context.diagnostics =
      merge_scope_checks(context.pending_scopes, std::move(walk_reports), 0, context);
}

void collect_globals(AnalysisContext &context) {
  context.own_globals.clear();
  context.own_globals.insert(context.globals.begin(), context.globals.end());
}

void store_definitions(AnalysisContext &context, DefinitionMap &definitions,
                       std::unordered_map<std::string, lsp::SignatureHelp> &signatures) {
  for (auto &symbol : context.definitions) {
    std::string name = symbol.name;
    definitions[std::move(name)].push_back(std::move(symbol));
  }
  context.definitions.clear();
  for (auto &[name, help] : context.signatures) {
    signatures.insert_or_assign(std::move(name), std::move(help));
  }
  context.signatures.clear();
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

void walk_document(const TSTree *tree, AnalysisContext &context) {
  TSNode root = ts_tree_root_node(tree);
  walk_root(root, context);
  TSNode previous_named{};
  syntax::for_each_child(root, [&](TSNode child) {
    walk_top_level(child, previous_named, context);
    if (ts_node_is_named(child)) {
      previous_named = child;
    }
  });
}

const TSLanguage *grammar_of(SourceLanguage language) {
  return language == SourceLanguage::k ? tree_sitter_k() : tree_sitter_q();
}

SourceLanguage language_from_id(std::string_view language_id) {
  return language_id == "k" ? SourceLanguage::k : SourceLanguage::q;
}

SourceLanguage language_from_url(std::string_view url) {
  return url.ends_with(".k") ? SourceLanguage::k : SourceLanguage::q;
}

Analyzer::Analyzer()
    : q_parser_(make_parser(tree_sitter_q(), "Error loading q grammar")),
      k_parser_(make_parser(tree_sitter_k(), "Error loading k grammar")) {
  const char *setting = std::getenv("TARVIK_FROM_SCRATCH");
  from_scratch_ = setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
  load_catalogue(builtins_, signatures_);
}

const Document *Analyzer::document(const std::string &uri) const {
  auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second;
}

std::vector<lsp::Diagnostic> Analyzer::analyze(const std::string &uri, SourceLanguage language,
                                               std::string text) {
  log::info(log_target, "analyzing {}", uri);

  TSParser *parser = language == SourceLanguage::k ? k_parser_.get() : q_parser_.get();
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    return {}; // beyond what the parser can address: treated as a parse that yields no tree
  }
  // The document's previous tree is reused when it was parsed with the same language.
  const TSTree *previous = nullptr;
  std::string_view previous_text;
  const Document *old = from_scratch_ ? nullptr : document(uri);
  if (old != nullptr && old->language == language) {
    previous = old->tree.get();
    previous_text = old->text;
  }
  std::optional<TreeChanges> changes;
  TreePtr tree(reparse(parser, previous, previous_text, text, &changes));
  return analyze_tree(uri, language, std::move(text), std::move(tree), changes);
}

std::vector<lsp::Diagnostic> Analyzer::analyze_tree(const std::string &uri, SourceLanguage language,
                                                    std::string text, TreePtr tree,
                                                    const std::optional<TreeChanges> &changes) {
  if (!tree) {
    return {};
  }

  // Take the document's old names out of the index so that, during this analysis, the index
  // holds the names of the other documents only.
  Document &document = documents_[uri];
  name_index_.remove(document.definitions);

  AnalysisContext context(text, uri, kinds_of(grammar_of(language)), name_index_,
                          external_globals_);
  // The previous analysis is taken over where it still holds (see IncrementalAnalysis.h).
  const bool incremental = changes.has_value() && document.tree && document.language == language;
  static const TreeChanges none;
  PreviousAnalysis previous{document.text, document.top_level, changes ? *changes : none,
                            document.names_version == names_version_ ? &document.globals : nullptr};
  TopLevelAnalysis analysis =
      analyze_top_level(ts_tree_root_node(tree.get()), incremental ? &previous : nullptr, context);
  TopLevelRecords &records = analysis.records;
  last_counts_ = {records.nodes.size(), analysis.walked};
  log::debug(log_target, "walked {} of {} top-level nodes of {}", analysis.walked,
             records.nodes.size(), uri);

  // The definitions in walk order; a change in the set of names the document defines changes
  // what the scope checks of every other document see.
  NameTable names;
  for (const auto &symbol : records.definitions) {
    names.insert(symbol.name);
  }
  bool same_names = names.size() == document.definitions.size();
  for (auto it = names.begin(); same_names && it != names.end(); ++it) {
    same_names = document.definitions.contains(*it);
  }
  document.definitions.clear();
  for (const auto &symbol : records.definitions) {
    document.definitions[symbol.name].push_back(symbol);
  }
  name_index_.add(document.definitions);
  if (!same_names) {
    ++names_version_;
  }
  for (const auto &[name, help] : records.signatures) {
    signatures_.insert_or_assign(name, help);
  }
  document.namespaces = records.spans;
  document.tokens = encode_tokens(records.tokens);
  document.globals = std::move(analysis.globals);
  document.names_version = names_version_;
  document.top_level = std::move(records);
  document.language = language;
  document.tree = std::move(tree);
  document.text = std::move(text);
  return std::move(analysis.diagnostics);
}

void Analyzer::set_external_globals(const std::vector<std::string> &declared) {
  external_globals_ = ExternalNames(declared);
  ++names_version_;
}

std::string Analyzer::resolve(const std::string &uri, uint32_t byte, std::string_view name) const {
  const Document *found = document(uri);
  static const NamespaceChain none;
  return resolve(found == nullptr ? none : namespaces_at(found->namespaces, byte), name);
}

std::string Analyzer::resolve(const NamespaceChain &open, std::string_view name) const {
  return resolve_name(name, open,
                      [&](std::string_view candidate) { return name_index_.contains(candidate); });
}

} // namespace tarvik
