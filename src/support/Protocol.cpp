/*
 * Converts protocol records to and from nlohmann JSON through the to_json and from_json overloads
 * the library finds by name. Optional members are added only when set. append_json writes a
 * Diagnostic's JSON text directly, in the same sorted key order and escaping that dumping the
 * to_json value gives. flatten turns encoded semantic tokens into the flat integer array.
 */
#include "support/Protocol.h"

namespace tarvik::lsp {

// Each token contributes five integers in the order line, start, length, type, modifiers, so two
// tokens give ten values. The values are copied as stored; any delta encoding is done beforehand.
std::vector<uint32_t> flatten(const std::vector<SemanticToken> &tokens) {
  std::vector<uint32_t> data;
  data.reserve(tokens.size() * 5);
  for (const auto &t : tokens) {
    data.insert(data.end(), {t.line, t.start, t.length, t.token_type, t.token_modifiers});
  }
  return data;
}

void to_json(json &j, const Position &p) { j = json{{"line", p.line}, {"character", p.character}}; }

// `at` throws nlohmann's out_of_range when a key is missing, so both keys are required.
void from_json(const json &j, Position &p) {
  j.at("line").get_to(p.line);
  j.at("character").get_to(p.character);
}

void to_json(json &j, const Range &r) { j = json{{"start", r.start}, {"end", r.end}}; }

void from_json(const json &j, Range &r) {
  j.at("start").get_to(r.start);
  j.at("end").get_to(r.end);
}

void to_json(json &j, const Location &l) { j = json{{"uri", l.uri}, {"range", l.range}}; }

// Severity and tags are written as their protocol integers, and only when present.
void to_json(json &j, const Diagnostic &d) {
  j = json{{"range", d.range}, {"message", d.message}};
  if (d.severity) {
    j["severity"] = static_cast<int>(*d.severity);
  }
  if (d.code) {
    j["code"] = *d.code;
  }
  if (d.source) {
    j["source"] = *d.source;
  }
  if (d.tags) {
    auto &tags = j["tags"] = json::array();
    for (auto tag : *d.tags) {
      tags.push_back(static_cast<int>(tag));
    }
  }
}

namespace {

// A JSON string as `json::dump` writes it, invalid UTF-8 replaced.
void append_json_string(std::string &out, const std::string &text) {
  // Text of printable ASCII without quote or backslash needs no escaping and is copied between
  // quotes. Anything else goes through dump with the replace handler, which escapes control
  // characters and replaces invalid UTF-8.
  bool plain = true;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

void append_position(std::string &out, const Position &p) {
  // The keys are in sorted order, `character` before `line`, as dump writes a Position.
  out += R"({"character":)";
  out += std::to_string(p.character);
  out += R"(,"line":)";
  out += std::to_string(p.line);
  out += '}';
}

} // namespace

// The keys in the order of a JSON object (sorted), as `to_json` and `dump` give them.
void append_json(std::string &out, const Diagnostic &d) {
  // The keys come in alphabetical order: code, message, range (with end before start), severity,
  // source, tags. message is always present, so code carries its own trailing comma and every
  // later optional member a leading one.
  out += '{';
  if (d.code) {
    out += R"("code":)";
    append_json_string(out, *d.code);
    out += ',';
  }
  out += R"("message":)";
  append_json_string(out, d.message);
  out += R"(,"range":{"end":)";
  append_position(out, d.range.end);
  out += R"(,"start":)";
  append_position(out, d.range.start);
  out += '}';
  if (d.severity) {
    out += R"(,"severity":)";
    out += std::to_string(static_cast<int>(*d.severity));
  }
  if (d.source) {
    out += R"(,"source":)";
    append_json_string(out, *d.source);
  }
  if (d.tags) {
    out += R"(,"tags":[)";
    for (size_t i = 0; i < d.tags->size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      out += std::to_string(static_cast<int>((*d.tags)[i]));
    }
    out += ']';
  }
  out += '}';
}

void to_json(json &j, const TextEdit &e) { j = json{{"range", e.range}, {"newText", e.newText}}; }

void to_json(json &j, const CompletionItem &c) {
  j = json{{"label", c.label}};
  if (c.kind) {
    j["kind"] = static_cast<int>(*c.kind);
  }
  if (c.detail) {
    j["detail"] = *c.detail;
  }
  if (c.sortText) {
    j["sortText"] = *c.sortText;
  }
  if (c.filterText) {
    j["filterText"] = *c.filterText;
  }
  if (c.textEdit) {
    // The completion edit is always sent in insert-and-replace form here, with three keys.
    j["textEdit"] = json{{"newText", c.textEdit->newText},
                         {"insert", c.textEdit->insert},
                         {"replace", c.textEdit->replace}};
  }
}

void to_json(json &j, const SymbolInformation &s) {
  j = json{{"name", s.name}, {"kind", static_cast<int>(s.kind)}, {"location", s.location}};
  if (s.containerName) {
    j["containerName"] = *s.containerName;
  }
}

void to_json(json &j, const DocumentHighlight &h) { j = json{{"range", h.range}}; }

void to_json(json &j, const ParameterInformation &p) { j = json{{"label", p.label}}; }

void to_json(json &j, const SignatureInformation &s) {
  j = json{{"label", s.label}, {"parameters", s.parameters}};
}

void to_json(json &j, const SignatureHelp &s) {
  // `signatures` is always written, even when empty; the two indices only when set.
  j = json{{"signatures", s.signatures}};
  if (s.activeSignature) {
    j["activeSignature"] = *s.activeSignature;
  }
  if (s.activeParameter) {
    j["activeParameter"] = *s.activeParameter;
  }
}

} // namespace tarvik::lsp
