// State shared by the steps of one analysis walk, and the helpers those steps have in common.
//
// The walk is a single pre-order pass over the syntax tree driven by a tree cursor. It keeps its
// own stack of ancestors, because asking the tree-sitter runtime for a node's parent or siblings
// searches down from the root and would make the walk quadratic on deep or wide trees.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tree_sitter/api.h>

#include "analyzer/Document.h"
#include "analyzer/NameResolution.h"
#include "support/Protocol.h"
#include "syntax/NodeKind.h"
#include "syntax/SourceCode.h"

namespace tarvik {

// One ancestor of the node being visited, with the positions (indices in the ancestor stack) of
// the nearest `function_body` and `expression_statement` at or above it, or -1.
struct Ancestor {
  TSNode node;
  NodeKind kind;
  int32_t function_body;
  int32_t expression_statement;
};

// The node being visited and where it sits in the tree.
struct NodeSite {
  TSNode node;
  NodeKind kind;
  TSNode previous_named;               // null node when there is none
  std::span<const Ancestor> ancestors; // root first; the back is the node's parent

  bool has_parent() const { return !ancestors.empty(); }
  const Ancestor &parent() const { return ancestors.back(); }
};

// A formal parameter of a function body: its trimmed text and its `parameter` node.
struct FormalParameter {
  std::string name;
  TSNode node;
};

// A function body whose scope checks wait for the end of the walk, when every top-level
// definition of the document is known (q resolves the names of a function when it runs, so a
// function may use a global defined further down).
struct PendingScope {
  TSNode body;
  TSNode body_parent;
  std::vector<FormalParameter> formal;
  NamespaceChain namespaces; // open where the body is written
  size_t diagnostics_before; // its reports go before the walk's report at this index
  bool handler = false;      // assigned to a .z handler: its parameters are q's to give
  std::string name;          // the function it is assigned to, when it may be a handler by name
};

// Marks the entries of a document's globals that name functions set as .z handlers
// («.z.pc:.ipc.closed»); no q name starts with it.
constexpr std::string_view handler_mark = "\x01handler ";

// Everything one analysis accumulates while it walks a document.
struct AnalysisContext {
  AnalysisContext(std::string_view document_text, const std::string &document_uri,
                  const KindTable &kind_table, const NameIndex &names_of_other_documents,
                  const ExternalNames &external_names)
      : text(document_text), uri(document_uri), kinds(kind_table),
        other_documents(names_of_other_documents), externals(external_names),
        positions(document_text) {}

  // True when `name` is defined in some document other than the one being analysed: either this
  // document's definitions are taken out of the index before its walk starts, or the index
  // still counts them and `counted_own` holds them.
  bool is_global_name(std::string_view name) const {
    const uint32_t count = other_documents.count(name);
    return counted_own != nullptr && count == 1 ? !counted_own->contains(name) : count > 0;
  }

  // True when `name`, written where `namespaces` are open, names something defined: a global of
  // this document (see `own_globals`) or of another one, looked up relative to the open
  // namespaces; a name of a system namespace; or a declared external.
  bool is_defined(std::string_view name, const NamespaceChain &namespaces);

  // A namespace block for `name` begins at `byte`; it becomes the innermost open namespace.
  void open_namespace(std::string name, uint32_t byte);
  // The end of a namespace block at `byte` leaves every open namespace.
  void close_namespaces(uint32_t byte);

  std::string_view text;
  const std::string &uri;
  const KindTable &kinds;
  const NameIndex &other_documents;
  const DefinitionMap *counted_own = nullptr;
  const ExternalNames &externals;
  PositionMap positions;

  // What the walk records (since the results were last taken), and the scope checks' reports.
  WalkResults results;
  std::string namespace_name;     // where definitions go: the innermost open namespace
  NamespaceChain open_namespaces; // outermost first
  // Globals the document defines (see `WalkResults::globals`), filled after the walk.
  NameTable own_globals;
  std::vector<PendingScope> pending_scopes; // in walk order

  // The root of the tree being walked, and whether a check looked at top-level statements
  // after the one it was made for (such a result depends on more than its own statement).
  TSNode root{};
  bool looked_past_statement = false;
  // Whether a result recorded since this was last cleared names a function by its row and
  // column (an unnamed lambda): such a result changes when lines are added above it.
  bool named_by_position = false;

  // The walk's stacks (ancestors, previous named siblings), kept between the walks of the
  // top-level nodes so their memory is reused.
  std::vector<Ancestor> ancestor_stack;
  std::vector<TSNode> sibling_stack;

private:
  std::string lookup_buffer_;
};

// The analysis of one document is a walk over its tree, then the scope checks the walk queued.
// The walk records definitions, namespaces, tokens and the reports that need nothing but the
// document; only the scope checks ask about the names of other documents.
//
// The walk goes over the root and then over each top-level node in turn (`walk_top_level`), so
// an analysis may walk only the top-level nodes that changed and take over what the previous
// analysis recorded for the others (IncrementalAnalysis.h).
//
// Visits the root node alone (a document that is one syntax error is reported here).
void walk_root(TSNode root, AnalysisContext &context);
// Walks the top-level node `node` and its subtree; `previous_named` is the named top-level node
// before it (or a null node).
void walk_top_level(TSNode node, TSNode previous_named, AnalysisContext &context);

// Runs the queued scope checks of the bodies `pending` (in walk order) and places each body's
// reports where the walk reached the body, so the order is the same as if they had run during
// the walk. `walk_reports` are the walk's reports, the first of which has the index `first`
// among all of them. Answers the merged reports.
std::vector<lsp::Diagnostic> merge_scope_checks(std::span<const PendingScope> pending,
                                                std::vector<lsp::Diagnostic> walk_reports,
                                                size_t first, AnalysisContext &context);

// The formal parameters of a `function_body`: the named children of its leading
// `formal_parameters` node, or none when it does not start with one.
std::vector<FormalParameter> formal_parameters(TSNode body, std::string_view text);

// The name of the function whose body encloses `node`: the assigned name for a body assigned
// with `name:{...}`, "LAMBDA-<row>-<column>" (byte column) for any other body that is an
// expression or a callee, and the empty string at top level or elsewhere. The name is never
// namespace-qualified. Works from the node alone (it asks the runtime for parents), so it is
// meant for queries; the analysis walk uses its ancestor stack instead.
std::string enclosing_function_name(TSNode node, std::string_view text);

// The nearest `function_body` above `node`, or a null node. Like `enclosing_function_name`, for
// queries.
TSNode enclosing_function_body(TSNode node);

// The name of a function body whose parent is `parent` and grandparent `grandparent` (either
// may be a null node), as `enclosing_function_name` gives it. `by_position`, when given, is set
// when the name is made of the body's row and column.
std::string function_body_name(TSNode parent, TSNode grandparent, std::string_view text,
                               bool *by_position = nullptr);

// `trimmed_text` as an owned string.
std::string trimmed_string(std::string_view text, TSNode node);

// The last named child of `node`, or a null node.
TSNode last_named_child(TSNode node);

} // namespace tarvik
