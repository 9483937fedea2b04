// The handlers of the editor features: folding ranges, selection ranges, document links, inlay
// hints and semantic tokens (in full, for a range, and as edits of an earlier answer). Besides
// the Analyzer they use what the client said it can show (read from `initialize`) and, for the
// edits, the last semantic tokens answered for each document.
//
// Like the handlers of Server, each holds the analysis lock for one call into the analyzer's
// features and shapes the answer after releasing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/AnalysisLock.h"
#include "server/Connection.h"
#include "support/Protocol.h"

namespace tarvik::server {

namespace params {

struct SelectionRange {
  std::string uri;
  std::vector<lsp::Position> positions;
};
// `textDocument.uri` and `positions`.
SelectionRange selection_range(const json &params);

struct DocumentRange {
  std::string uri;
  lsp::Range range;
};
// `textDocument.uri` and `range` (inlay hints, semantic tokens of a range).
DocumentRange document_range(const json &params);

struct SemanticTokensDelta {
  std::string uri;
  std::string previous_result_id;
};
// `textDocument.uri` and `previousResultId`.
SemanticTokensDelta semantic_tokens_delta(const json &params);

} // namespace params

class EditorRequests {
public:
  using Turn = AnalysisLock::Turn;

  // The deepest selection range chain answered: a deeper one keeps its innermost and outermost
  // ranges, so the answer's nesting stays within what JSON readers take.
  static constexpr size_t max_selection_depth = 200;

  // Reads the client's folding capabilities from the params of `initialize`, on the reader
  // thread before any request that uses them. Members of the wrong type count as absent.
  void read_client_capabilities(const json &params);

  json folding_range(const std::string &uri, Turn turn);
  json selection_range(const params::SelectionRange &request, Turn turn);
  json document_link(const std::string &uri, Turn turn);
  json inlay_hint(const params::DocumentRange &request, Turn turn);
  json semantic_tokens_full(const std::string &uri, Turn turn);
  json semantic_tokens_delta(const params::SemanticTokensDelta &request, Turn turn);
  json semantic_tokens_range(const params::DocumentRange &request, Turn turn);

private:
  // Keeps `data` as the last answer for `uri` under a new result id, and returns the id.
  std::string remember(const std::string &uri, std::vector<uint32_t> data);

  std::atomic<bool> line_folding_only_{false};
  std::atomic<uint32_t> folding_range_limit_{0}; // 0: no limit

  struct TokensResult {
    std::string id;
    std::vector<uint32_t> data;
  };
  std::mutex results_mutex_;
  uint64_t next_result_id_ = 1;
  std::unordered_map<std::string, TokensResult> results_; // by document
};

} // namespace tarvik::server
