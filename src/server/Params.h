// Reading handler params out of the JSON a request or notification carries. Every function
// throws InvalidParams when the value does not have the expected shape, so a malformed message
// is refused before its handler runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/Connection.h"

namespace tarvik::server::params {

// `value` itself, which must be an object; `what` names it in the error.
const json &object(const json &value, const char *what);
// A member that must be present.
const json &member(const json &object, const char *name);
std::string string_member(const json &object, const char *name);
uint32_t u32_member(const json &object, const char *name);

// A URI string parsed as a URL and serialized again: the key a document is known by.
std::string document_url(const json &uri);

// `textDocument.uri` of the params, as a document key.
std::string text_document_url(const json &params);

struct TextDocumentPosition {
  std::string uri;
  uint32_t line = 0;
  uint32_t character = 0;
};
// `textDocument.uri` and `position` of the params.
TextDocumentPosition text_document_position(const json &params);

// The params of each method that carries more than a document or a position.

struct Initialize {
  std::optional<std::string> root_uri; // absent or null: no workspace
  // capabilities.textDocument.completion.completionItem.insertReplaceSupport; anything but
  // true (absent, malformed) is false.
  bool insert_replace_support = false;
};
Initialize initialize(const json &params);

struct DidOpen {
  std::string uri;
  std::string language_id;
  std::string text;
};
DidOpen did_open(const json &params);

struct DidChange {
  std::string uri;
  // Every change carries the whole text, so only the last counts; none when the list is empty.
  std::optional<std::string> text;
};
DidChange did_change(const json &params);

struct DidClose {
  std::string uri;
};
DidClose did_close(const json &params);

struct Rename {
  TextDocumentPosition at;
  std::string new_name;
};
Rename rename(const json &params);

struct Formatting {
  std::string uri;
  uint32_t tab_size = 0;
};
Formatting formatting(const json &params);

// The query of workspace/symbol.
std::string workspace_symbol_query(const json &params);

// The item of completionItem/resolve, which must carry a label.
json completion_item(const json &params);

} // namespace tarvik::server::params
