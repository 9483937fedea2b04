#include "server/Params.h"

#include <limits>

#include "support/Url.h"

namespace tarvik::server::params {

const json &object(const json &value, const char *what) {
  if (!value.is_object()) {
    throw InvalidParams(std::string(what) + " must be an object");
  }
  return value;
}

const json &member(const json &object, const char *name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw InvalidParams(std::string("missing member \"") + name + "\"");
  }
  return *found;
}

std::string string_member(const json &object, const char *name) {
  const auto &value = member(object, name);
  if (!value.is_string()) {
    throw InvalidParams(std::string("\"") + name + "\" must be a string");
  }
  return value.get<std::string>();
}

uint32_t u32_member(const json &object, const char *name) {
  const auto &value = member(object, name);
  // Non-negative integers parse as unsigned; negative ones, fractions and strings do not fit.
  if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    throw InvalidParams(std::string("\"") + name + "\" must be an unsigned 32-bit integer");
  }
  return static_cast<uint32_t>(value.get<uint64_t>());
}

std::string document_url(const json &uri) {
  if (!uri.is_string()) {
    throw InvalidParams("a URI must be a string");
  }
  const auto parsed = parse_url(uri.get_ref<const std::string &>());
  if (!parsed) {
    throw InvalidParams("invalid URI \"" + uri.get<std::string>().substr(0, 200) + "\"");
  }
  return parsed->serialize();
}

std::string text_document_url(const json &params) {
  const auto &document = object(member(object(params, "params"), "textDocument"), "textDocument");
  return document_url(member(document, "uri"));
}

TextDocumentPosition text_document_position(const json &params) {
  TextDocumentPosition result;
  result.uri = text_document_url(params);
  const auto &position = object(member(params, "position"), "position");
  result.line = u32_member(position, "line");
  result.character = u32_member(position, "character");
  return result;
}

Initialize initialize(const json &params) {
  const auto &init = object(params, "params");
  Initialize result;
  const auto root = init.find("rootUri");
  if (root != init.end() && !root->is_null()) {
    result.root_uri = document_url(*root);
  }
  const json *at = &init;
  for (const char *key : {"capabilities", "textDocument", "completion", "completionItem"}) {
    if (!at->is_object() || !at->contains(key)) {
      return result;
    }
    at = &(*at)[key];
  }
  if (at->is_object()) {
    const auto support = at->find("insertReplaceSupport");
    result.insert_replace_support =
        support != at->end() && support->is_boolean() && support->get<bool>();
  }
  return result;
}

DidOpen did_open(const json &params) {
  const auto &document = object(member(object(params, "params"), "textDocument"), "textDocument");
  DidOpen result;
  result.uri = document_url(member(document, "uri"));
  result.language_id = string_member(document, "languageId");
  result.text = string_member(document, "text");
  return result;
}

DidChange did_change(const json &params) {
  DidChange result;
  result.uri = text_document_url(params);
  const auto &changes = member(params, "contentChanges");
  if (!changes.is_array()) {
    throw InvalidParams("\"contentChanges\" must be an array");
  }
  for (const auto &change : changes) {
    string_member(object(change, "a content change"), "text");
  }
  if (!changes.empty()) {
    result.text = changes.back()["text"].get<std::string>();
  }
  return result;
}

DidClose did_close(const json &params) { return {text_document_url(params)}; }

Rename rename(const json &params) {
  Rename result;
  result.at = text_document_position(params);
  result.new_name = string_member(params, "newName");
  return result;
}

Formatting formatting(const json &params) {
  Formatting result;
  result.uri = text_document_url(params);
  result.tab_size = u32_member(object(member(params, "options"), "options"), "tabSize");
  return result;
}

std::string workspace_symbol_query(const json &params) {
  return string_member(object(params, "params"), "query");
}

json completion_item(const json &params) {
  string_member(object(params, "params"), "label");
  return params;
}

} // namespace tarvik::server::params
