#include "analyzer/IncrementalAnalysis.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "analyzer/Linter.h"
#include "analyzer/Reparse.h"
#include "syntax/SourceCode.h"
#include "syntax/Syntax.h"

namespace tarvik {
namespace {

using Node = TopLevelRecords::Node;
using State = TopLevelRecords::State;

// `Node::previous_kind` when there is no named node before.
constexpr uint16_t no_previous = 0x100;

// What the results of a top-level node depend on in the node before it.
struct Previous {
  uint16_t kind = no_previous;
  bool suppresses = false;
};

Previous previous_of(TSNode previous_named, const AnalysisContext &context) {
  if (ts_node_is_null(previous_named)) {
    return {};
  }
  NodeSite site{TSNode{}, NodeKind::other, previous_named, {}};
  return {static_cast<uint16_t>(context.kinds.of(previous_named)), is_suppressed(site, context)};
}

// Where the text changed: the old node before `unchanged_before` keeps its place, and a node
// starting at or after `moved_from` in the new text (on a row after the change's last one) was
// moved by `bytes` and `rows`.
struct Change {
  uint32_t unchanged_before = UINT32_MAX;
  uint32_t moved_from = 0;
  uint32_t rows_after = 0; // the new text's row where the change ends
  int64_t bytes = 0;
  int64_t rows = 0;
};

Change change_of(const std::optional<TSInputEdit> &edit) {
  Change change;
  if (edit) {
    change.unchanged_before = edit->start_byte;
    change.moved_from = edit->new_end_byte;
    change.rows_after = edit->new_end_point.row;
    change.bytes = int64_t{edit->new_end_byte} - int64_t{edit->old_end_byte};
    change.rows = int64_t{edit->new_end_point.row} - int64_t{edit->old_end_point.row};
  }
  return change;
}

// The state the walk is in between two top-level nodes.
State state_of(const AnalysisContext &context) {
  return {context.namespace_name, context.open_namespaces};
}

void enter_state(const State &state, AnalysisContext &context) {
  context.namespace_name = state.name;
  context.open_namespaces = state.open;
}

// The index of `state` in `records.states`, adding it when it differs from the last one.
uint32_t state_index(const State &state, TopLevelRecords &records) {
  if (records.states.empty() || !(records.states.back() == state)) {
    records.states.push_back(state);
  }
  return static_cast<uint32_t>(records.states.size() - 1);
}

template <typename T> uint32_t size32(const std::vector<T> &items) {
  return static_cast<uint32_t>(items.size());
}

class TopLevelWalk {
public:
  TopLevelWalk(AnalysisContext &context, PreviousAnalysis *previous)
      : context_(context), previous_(previous) {}

  TopLevelAnalysis run(TSNode root);

private:
  // Whether the old record `old_index` can be taken over for `node`: the same kind of subtree
  // and the same text, at a place neither the edit nor the tree's changes touched, after the
  // same kind of node, in the same namespaces.
  bool reusable(size_t old_index, TSNode node, const Previous &before);
  // Whether [start, end] meets one of the changed ranges (ranges are met in order, as the nodes
  // are asked about in order).
  bool touches_changed_range(uint32_t start, uint32_t end);
  // Walks `node` and appends its results.
  void walk(TSNode node, TSNode previous_named, const Previous &before);
  // Appends the results recorded for the old node `old_index`, moved to where `node` is.
  void take_over(size_t old_index, TSNode node);
  void close_node(Node &record, TSNode node, const Previous &before, uint32_t state_before);

  AnalysisContext &context_;
  PreviousAnalysis *previous_;
  Change change_;
  size_t next_range_ = 0;
  TopLevelAnalysis result_;
};

bool TopLevelWalk::touches_changed_range(uint32_t start, uint32_t end) {
  const std::vector<TSRange> &ranges = previous_->changes.ranges;
  while (next_range_ < ranges.size() && ranges[next_range_].end_byte < start) {
    ++next_range_;
  }
  // An empty range counts too: a node that gained or lost a zero-width (missing) node.
  return next_range_ < ranges.size() && ranges[next_range_].start_byte <= end;
}

bool TopLevelWalk::reusable(size_t old_index, TSNode node, const Previous &before) {
  const TopLevelRecords &old = previous_->records;
  const Node &record = old.nodes[old_index];
  if (record.looks_past || record.symbol != ts_node_symbol(node) ||
      record.descendants != ts_node_descendant_count(node)) {
    return false;
  }
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (touches_changed_range(start, end)) {
    return false;
  }
  const bool before_change = end <= change_.unchanged_before && start == record.start_byte;
  const bool after_change = start >= change_.moved_from &&
                            ts_node_start_point(node).row > change_.rows_after &&
                            int64_t{record.start_byte} + change_.bytes == start;
  if ((!before_change && !after_change) || end - start != record.end_byte - record.start_byte) {
    return false;
  }
  if (after_change && change_.rows != 0 && record.row_dependent) {
    return false;
  }
  if (record.previous_kind != before.kind || record.previous_suppresses != before.suppresses ||
      !(old.states[record.state_before] == state_of(context_))) {
    return false;
  }
  if (previous_->text.substr(record.start_byte, end - start) !=
      context_.text.substr(start, end - start)) {
    return false;
  }
  return true;
}

void TopLevelWalk::close_node(Node &record, TSNode node, const Previous &before,
                              uint32_t state_before) {
  TopLevelRecords &records = result_.records;
  record.descendants = ts_node_descendant_count(node);
  record.symbol = ts_node_symbol(node);
  record.start_byte = ts_node_start_byte(node);
  record.end_byte = ts_node_end_byte(node);
  record.ends = records.results.sizes();
  record.state_before = state_before;
  record.state_after = state_index(state_of(context_), records);
  record.previous_kind = before.kind;
  record.previous_suppresses = before.suppresses;
  records.nodes.push_back(record);
}

void TopLevelWalk::walk(TSNode node, TSNode previous_named, const Previous &before) {
  TopLevelRecords &records = result_.records;
  const uint32_t state_before = state_index(state_of(context_), records);
  context_.results.clear();
  context_.pending_scopes.clear();
  context_.looked_past_statement = false;
  context_.named_by_position = false;
  walk_top_level(node, previous_named, context_);

  Node record;
  record.looks_past = context_.looked_past_statement;
  record.row_dependent = context_.named_by_position;
  // The walk's reports stay in the record until the scope checks add theirs.
  const size_t index = records.nodes.size();
  if (!context_.pending_scopes.empty()) {
    result_.pending.emplace_back(index, std::move(context_.pending_scopes));
    context_.pending_scopes.clear();
  }
  records.results.append(context_.results);
  close_node(record, node, before, state_before);
  ++result_.walked;
}

void TopLevelWalk::take_over(size_t old_index, TSNode node) {
  TopLevelRecords &old = previous_->records;
  TopLevelRecords &records = result_.records;
  const Node &record = old.nodes[old_index];
  const Node empty{};
  const Node &before = old_index == 0 ? empty : old.nodes[old_index - 1];
  const bool shifted = ts_node_start_byte(node) != record.start_byte;
  const int64_t rows = shifted ? change_.rows : 0;
  const int64_t bytes = shifted ? change_.bytes : 0;
  records.results.take(old.results, before.ends, record.ends, rows, bytes);
  const uint32_t state_before = state_index(old.states[record.state_before], records);
  enter_state(old.states[record.state_after], context_);
  Node copy = record;
  close_node(copy, node, {record.previous_kind, record.previous_suppresses}, state_before);
}

TopLevelAnalysis TopLevelWalk::run(TSNode root) {
  walk_root(root, context_);
  std::vector<lsp::Diagnostic> root_reports = std::move(context_.results.diagnostics);
  context_.results.diagnostics.clear();

  const std::vector<TSNode> nodes = syntax::children(root);
  // Old records lined up with the new nodes: those before the edit at the same place, and those
  // after it moved by what the edit added or removed.
  std::vector<std::optional<size_t>> old_of(nodes.size());
  if (previous_ != nullptr) {
    change_ = change_of(previous_->changes.edit);
    const auto &old = previous_->records.nodes;
    size_t head = 0;
    while (head < nodes.size() && head < old.size() &&
           old[head].start_byte == ts_node_start_byte(nodes[head]) &&
           ts_node_end_byte(nodes[head]) <= change_.unchanged_before) {
      old_of[head] = head;
      ++head;
    }
    for (size_t tail = 1; tail <= nodes.size() - head && tail <= old.size() - head; ++tail) {
      const Node &record = old[old.size() - tail];
      const uint32_t start = ts_node_start_byte(nodes[nodes.size() - tail]);
      if (start < change_.moved_from || int64_t{record.start_byte} + change_.bytes != start) {
        break;
      }
      old_of[nodes.size() - tail] = old.size() - tail;
    }
  }

  TSNode previous_named{};
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Previous before = previous_of(previous_named, context_);
    if (old_of[i] && reusable(*old_of[i], nodes[i], before)) {
      take_over(*old_of[i], nodes[i]);
    } else {
      walk(nodes[i], previous_named, before);
    }
    if (ts_node_is_named(nodes[i])) {
      previous_named = nodes[i];
    }
  }

  TopLevelRecords &records = result_.records;
  result_.globals.insert(records.results.globals.begin(), records.results.globals.end());
  // Taken-over scope reports stand only when every name they looked up is as it was; otherwise
  // every node is walked again, so that every function is checked against the new names.
  if (result_.walked < nodes.size() &&
      (previous_->globals == nullptr || !(*previous_->globals == result_.globals))) {
    result_.records = {};
    result_.walked = 0;
    result_.pending.clear();
    enter_state({}, context_);
    previous_named = {};
    for (TSNode node : nodes) {
      walk(node, previous_named, previous_of(previous_named, context_));
      if (ts_node_is_named(node)) {
        previous_named = node;
      }
    }
  }

  result_.root_reports = std::move(root_reports);
  return std::move(result_);
}

} // namespace

TopLevelAnalysis walk_top_level_nodes(TSNode root, PreviousAnalysis *previous,
                                      AnalysisContext &context) {
  return TopLevelWalk(context, previous).run(root);
}

void check_scopes(TopLevelAnalysis &analysis, AnalysisContext &context) {
  TopLevelRecords &records = analysis.records;
  auto &pending = analysis.pending;
  // The scope checks of the walked nodes, each merged into its node's reports.
  context.own_globals = analysis.globals;
  if (!pending.empty()) {
    std::vector<lsp::Diagnostic> reports;
    reports.reserve(records.results.diagnostics.size());
    uint32_t begin = 0;
    size_t next_pending = 0;
    for (size_t i = 0; i < records.nodes.size(); ++i) {
      Node &node = records.nodes[i];
      auto first = records.results.diagnostics.begin() + begin;
      auto last = records.results.diagnostics.begin() + node.ends.diagnostics;
      begin = node.ends.diagnostics;
      if (next_pending < pending.size() && pending[next_pending].first == i) {
        std::vector<lsp::Diagnostic> own(std::make_move_iterator(first),
                                         std::make_move_iterator(last));
        own = merge_scope_checks(pending[next_pending].second, std::move(own), 0, context);
        reports.insert(reports.end(), std::make_move_iterator(own.begin()),
                       std::make_move_iterator(own.end()));
        ++next_pending;
      } else {
        reports.insert(reports.end(), std::make_move_iterator(first),
                       std::make_move_iterator(last));
      }
      node.ends.diagnostics = size32(reports);
    }
    records.results.diagnostics = std::move(reports);
  }
  pending.clear();
  analysis.diagnostics = std::move(analysis.root_reports);
  analysis.diagnostics.insert(analysis.diagnostics.end(), records.results.diagnostics.begin(),
                              records.results.diagnostics.end());
}

} // namespace tarvik
