// The name checks the analysis runs on each function body: names that cannot be found, and
// parameters and locals never used.
//
// A q function sees its parameters, the locals it assigns and the globals: those of its own
// document and of every other one, looked up relative to the namespace it is written in, the
// system namespaces and the names the project declares as external. Nested functions are passed
// over: each gets its own turn when the analysis walk reaches it.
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
  FunctionScope(const std::vector<FormalParameter> &formal, const NamespaceChain &namespaces,
                AnalysisContext &context)
      : formal_(formal), namespaces_(namespaces), context_(context) {}

  // Walks the named children of `body` (whose parent is `body_parent`) and reports, in this
  // order: names that cannot be found, formal parameters never used, locals never used.
  void check(TSNode body, TSNode body_parent);

private:
  // Where the scope walk goes after examining a node.
  enum class Next { descend, stop, descend_into_value };

  Next examine(TSNode node, TSNode grandparent, TSNode *value);
  void mark_query_uses(TSNode sql);
  void record_assignment_target(TSNode left);
  void check_name(TSNode identifier);
  void report_unused();
  // A function has few parameters: comparing them in turn beats hashing.
  bool is_parameter(std::string_view name) const;

  const std::vector<FormalParameter> &formal_;
  const NamespaceChain &namespaces_;
  AnalysisContext &context_;
  NameSet assigned_;
  NameSet used_;
  std::vector<std::pair<std::string, lsp::Range>> locals_; // first assignment of each local
};

} // namespace tarvik
