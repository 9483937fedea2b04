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

} // namespace tarvik::server::params
