// The name checks the analysis runs on each function body: names that cannot be found, and
// parameters and locals never used.
//
// A q function sees its parameters, the locals it assigns and the globals: those of its own
// document and of every other one, looked up relative to the namespace it is written in, the
// system namespaces and the names the project declares as external. Nested functions are passed
// over: each gets its own turn when the analysis walk reaches it.
//
// q evaluates an expression from right to left, so within one statement an assignment defines
// its name for the uses to its left: a use that is not found at once waits for the end of its
// statement. Only plain assignments to unqualified names make locals: `name::v`, an amending
// assignment (`x,:y`, `x[i]:v`) to a name that is not a parameter or local, and an assignment
// to a qualified name all change globals. Column names of table literals and queries are not
// variables.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyzer/AnalysisContext.h"

namespace tarvik {

// A set of strings that can be searched with a string_view.
using NameSet = NameTable;

// The names a function body takes as parameters: its formal parameters, or x, y and z (the
// implicit arguments) when it declares none.
NameSet parameter_names(const std::vector<FormalParameter> &formal);

// The scope of one function body while its checks run.
class FunctionScope {
public:
  // `namespaces` are the namespaces open where the body is written.
  // `callback` is set for a handler q calls with a fixed number of arguments (a `.z` handler),
  // whose unused parameters are therefore not reported.
  FunctionScope(const std::vector<FormalParameter> &formal, const NamespaceChain &namespaces,
                bool callback, AnalysisContext &context)
      : formal_(formal), namespaces_(namespaces), callback_(callback), context_(context) {}

  // Walks the named children of `body` (whose parent is `body_parent`) and reports, in this
  // order: names that cannot be found, formal parameters never used, locals never used.
  void check(TSNode body, TSNode body_parent);

private:
  // Where the scope walk goes after examining a node.
  enum class Next { descend, stop, descend_into_value };

  // A name used before the end of its statement was reached without being found.
  struct Deferred {
    TSNode node;
    std::string_view name;
  };

  Next examine(TSNode node, TSNode grandparent, TSNode *value);
  void mark_query_uses(TSNode sql);
  void record_assignment_target(TSNode assignment, TSNode left);
  // A "::" item after `previous`: the name before it is assigned globally.
  Next global_assignment(TSNode previous);
  void check_name(TSNode identifier);
  // At the end of a statement: the waiting uses from `first` on that its assignments define.
  void resolve_deferred(size_t first);
  void report_unused(bool empty_body);
  // A function has few parameters: comparing them in turn beats hashing.
  bool is_parameter(std::string_view name) const;

  const std::vector<FormalParameter> &formal_;
  const NamespaceChain &namespaces_;
  bool callback_;
  AnalysisContext &context_;
  std::vector<Deferred> deferred_; // in walk order
  TSNode previous_{};              // the node the walk visited last
  TSNode amended_{};               // the name of the last indexed assignment (a[i]:x), not a use
  NameSet assigned_;
  NameSet used_;
  std::vector<std::pair<std::string, lsp::Range>> locals_; // first assignment of each local
};

} // namespace tarvik
