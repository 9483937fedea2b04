#include "analyzer/Catalogue.h"

#include "analyzer/Signature.h"
#include "syntax/SourceCode.h"

namespace tarvik {
namespace {

// The built-in catalogue, embedded from catalogue.csv at build time.
const unsigned char kCatalogue[] = {
#include "catalogue_csv.inc"
};

// The signature of a catalogue row: the parts of the trimmed params field separated by ";"
// (empty parts kept) as written in the label, each part trimmed as a parameter label.
lsp::SignatureHelp catalogue_signature(std::string_view params) {
  std::vector<std::string_view> parts;
  std::vector<std::string> parameters;
  size_t start = 0;
  while (true) {
    size_t semi = params.find(';', start);
    std::string_view part = params.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    parts.push_back(part);
    parameters.emplace_back(trim_unicode(part));
    if (semi == std::string_view::npos) {
      break;
    }
    start = semi + 1;
  }
  return make_signature(parts, std::move(parameters));
}

lsp::CompletionItemKind catalogue_kind(std::string_view field) {
  auto kind = trim_unicode(field);
  if (kind == "2") {
    return lsp::CompletionItemKind::Method;
  }
  if (kind == "6") {
    return lsp::CompletionItemKind::Variable;
  }
  return lsp::CompletionItemKind::Function;
}

} // namespace

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool in_record = false; // something of the current record has been read
  size_t i = 0;
  const size_t n = text.size();
  auto end_field = [&] {
    record.push_back(std::move(field));
    field.clear();
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record.clear();
    in_record = false;
  };
  while (i < n) {
    char c = text[i];
    if (c == '"' && field.empty() && (!in_record || i == 0 || text[i - 1] == ',')) {
      // Quoted field: read up to the closing quote, a doubled quote standing for one quote.
      in_record = true;
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      // Anything between the closing quote and the next separator is kept as it stands.
      while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        field += text[i++];
      }
      continue;
    }
    if (c == ',') {
      in_record = true;
      end_field();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
        ++i;
      }
      ++i;
      end_record();
      continue;
    }
    in_record = true;
    field += c;
    ++i;
  }
  if (in_record) {
    end_record();
  }
  return records;
}

void load_catalogue_text(std::string_view text, std::vector<CatalogEntry> &builtins,
                         std::unordered_map<std::string, lsp::SignatureHelp> &signatures) {
  auto records = parse_csv(text);
  for (size_t r = 1; r < records.size(); ++r) {
    auto &fields = records[r];
    if (fields.size() < 4) {
      continue;
    }
    if (fields.size() == 5) {
      auto params = trim_unicode(fields[4]);
      if (!params.empty()) {
        signatures.insert_or_assign(fields[0], catalogue_signature(params));
      }
    }
    builtins.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                        catalogue_kind(fields[3])});
  }
}

std::string_view catalogue_text() {
  return {reinterpret_cast<const char *>(kCatalogue), sizeof kCatalogue};
}

void load_catalogue(std::vector<CatalogEntry> &builtins,
                    std::unordered_map<std::string, lsp::SignatureHelp> &signatures) {
  load_catalogue_text(catalogue_text(), builtins, signatures);
}

} // namespace tarvik
