// The editor feature handlers: params, answers shaped for the protocol, and the last semantic
// tokens of each document.
#include "server/EditorRequests.h"

#include <optional>

#include "analyzer/DocumentLinks.h"
#include "analyzer/FoldingRanges.h"
#include "analyzer/InlayHints.h"
#include "analyzer/PartialSemanticTokens.h"
#include "analyzer/SelectionRanges.h"
#include "server/Params.h"

namespace tarvik::server {

namespace params {
namespace {

lsp::Position position(const json &value) {
  const auto &object = params::object(value, "a position");
  return {u32_member(object, "line"), u32_member(object, "character")};
}

lsp::Range range(const json &value) {
  const auto &object = params::object(value, "range");
  return {position(member(object, "start")), position(member(object, "end"))};
}

} // namespace

SelectionRange selection_range(const json &params) {
  SelectionRange result;
  result.uri = text_document_url(params);
  const auto &positions = member(params, "positions");
  if (!positions.is_array()) {
    throw InvalidParams("\"positions\" must be an array");
  }
  result.positions.reserve(positions.size());
  for (const auto &item : positions) {
    result.positions.push_back(position(item));
  }
  return result;
}

DocumentRange document_range(const json &params) {
  DocumentRange result;
  result.uri = text_document_url(params);
  result.range = range(member(params, "range"));
  return result;
}

SemanticTokensDelta semantic_tokens_delta(const json &params) {
  SemanticTokensDelta result;
  result.uri = text_document_url(params);
  result.previous_result_id = string_member(params, "previousResultId");
  return result;
}

} // namespace params

namespace {

// A member reached through `path` when it exists and is an object on the way; null otherwise.
const json *find_path(const json &value, std::initializer_list<const char *> path) {
  const json *at = &value;
  for (const char *name : path) {
    if (!at->is_object()) {
      return nullptr;
    }
    auto found = at->find(name);
    if (found == at->end()) {
      return nullptr;
    }
    at = &*found;
  }
  return at;
}

const char *kind_name(FoldingKind kind) {
  switch (kind) {
  case FoldingKind::comment:
    return "comment";
  case FoldingKind::region:
    return "region";
  case FoldingKind::code:
    break;
  }
  return nullptr;
}

json tokens_answer(const std::string &result_id, const std::vector<uint32_t> &data) {
  return {{"resultId", result_id}, {"data", data}};
}

} // namespace

void EditorRequests::read_client_capabilities(const json &params) {
  const json *folding = find_path(params, {"capabilities", "textDocument", "foldingRange"});
  if (folding == nullptr) {
    return;
  }
  if (const json *lines = find_path(*folding, {"lineFoldingOnly"}); lines && lines->is_boolean()) {
    line_folding_only_ = lines->get<bool>();
  }
  if (const json *limit = find_path(*folding, {"rangeLimit"});
      limit && limit->is_number_unsigned() && limit->get<uint64_t>() <= UINT32_MAX) {
    folding_range_limit_ = static_cast<uint32_t>(limit->get<uint64_t>());
  }
}

json EditorRequests::folding_range(const std::string &uri, Turn turn) {
  std::optional<std::vector<FoldingRange>> ranges;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(uri)) {
      ranges = folding_ranges(*document, line_folding_only_);
    }
  }
  if (!ranges) {
    return nullptr;
  }
  // A client that takes only so many gets the first ones.
  if (uint32_t limit = folding_range_limit_; limit != 0 && ranges->size() > limit) {
    ranges->resize(limit);
  }
  json answer = json::array();
  for (const auto &range : *ranges) {
    json item = {{"startLine", range.start_line}, {"endLine", range.end_line}};
    if (range.start_character) {
      item["startCharacter"] = *range.start_character;
    }
    if (range.end_character) {
      item["endCharacter"] = *range.end_character;
    }
    if (const char *kind = kind_name(range.kind)) {
      item["kind"] = kind;
    }
    answer.push_back(std::move(item));
  }
  return answer;
}

json EditorRequests::selection_range(const params::SelectionRange &request, Turn turn) {
  std::optional<std::vector<std::vector<lsp::Range>>> chains;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(request.uri)) {
      chains = selection_ranges(*document, request.positions);
    }
  }
  if (!chains) {
    return nullptr;
  }
  json answer = json::array();
  for (auto &chain : *chains) {
    if (chain.size() > max_selection_depth) {
      const size_t outer = max_selection_depth / 4;
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(max_selection_depth - outer),
                  chain.end() - static_cast<std::ptrdiff_t>(outer));
    }
    // Built from the outside in, each range taking the one around it as its parent.
    json nested;
    for (auto range = chain.rbegin(); range != chain.rend(); ++range) {
      json item = {{"range", *range}};
      if (!nested.is_null()) {
        item["parent"] = std::move(nested);
      }
      nested = std::move(item);
    }
    answer.push_back(std::move(nested));
  }
  return answer;
}

json EditorRequests::document_link(const std::string &uri, Turn turn) {
  std::optional<std::vector<DocumentLink>> links;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(uri)) {
      links = document_links(*document, uri, analysis->root_uri());
    }
  }
  if (!links) {
    return nullptr;
  }
  json answer = json::array();
  for (const auto &link : *links) {
    answer.push_back({{"range", link.range}, {"target", link.target}});
  }
  return answer;
}

json EditorRequests::inlay_hint(const params::DocumentRange &request, Turn turn) {
  std::optional<std::vector<InlayHint>> hints;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(request.uri)) {
      const auto &config = analysis->project_config();
      hints = inlay_hints(analysis->workspace(), *document, request.range,
                          {config.inlay_hints_parameters, config.inlay_hints_implicit});
    }
  }
  if (!hints) {
    return nullptr;
  }
  json answer = json::array();
  for (const auto &hint : *hints) {
    constexpr int parameter_kind = 2;
    json item = {{"position", hint.position}, {"label", hint.label}, {"kind", parameter_kind}};
    if (hint.padding_right) {
      item["paddingRight"] = true;
    }
    answer.push_back(std::move(item));
  }
  return answer;
}

std::string EditorRequests::remember(const std::string &uri, std::vector<uint32_t> data) {
  std::lock_guard lock(results_mutex_);
  auto &result = results_[uri];
  result.id = std::to_string(next_result_id_++);
  result.data = std::move(data);
  return result.id;
}

json EditorRequests::semantic_tokens_full(const std::string &uri, Turn turn) {
  std::vector<lsp::SemanticToken> tokens;
  bool known = false;
  {
    auto analysis = turn.read();
    known = analysis->document(uri) != nullptr;
    if (const Document *document = analysis->document(uri)) {
      tokens = document->tokens;
    }
  }
  auto data = lsp::flatten(tokens);
  if (!known) {
    return {{"data", data}}; // nothing to take edits against later
  }
  return tokens_answer(remember(uri, data), data);
}

json EditorRequests::semantic_tokens_delta(const params::SemanticTokensDelta &request, Turn turn) {
  std::vector<lsp::SemanticToken> tokens;
  bool known = false;
  {
    auto analysis = turn.read();
    known = analysis->document(request.uri) != nullptr;
    if (const Document *document = analysis->document(request.uri)) {
      tokens = document->tokens;
    }
  }
  auto data = lsp::flatten(tokens);
  if (!known) {
    return {{"data", data}};
  }
  std::optional<std::vector<SemanticTokensEdit>> edits;
  {
    std::lock_guard lock(results_mutex_);
    auto found = results_.find(request.uri);
    if (found != results_.end() && found->second.id == request.previous_result_id) {
      edits = semantic_token_edits(found->second.data, data);
    }
  }
  if (!edits) {
    // Not the last answer for this document: the whole tokens instead.
    return tokens_answer(remember(request.uri, data), data);
  }
  json items = json::array();
  for (const auto &edit : *edits) {
    items.push_back(
        {{"start", edit.start}, {"deleteCount", edit.delete_count}, {"data", edit.data}});
  }
  return {{"resultId", remember(request.uri, std::move(data))}, {"edits", std::move(items)}};
}

json EditorRequests::semantic_tokens_range(const params::DocumentRange &request, Turn turn) {
  std::vector<lsp::SemanticToken> tokens;
  {
    auto analysis = turn.read();
    if (const Document *document = analysis->document(request.uri)) {
      tokens = semantic_tokens_in_range(*document, request.range);
    }
  }
  return {{"data", lsp::flatten(tokens)}};
}

} // namespace tarvik::server
