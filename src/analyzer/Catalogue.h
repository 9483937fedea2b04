// The built-in q catalogue: a CSV text (header "label,detail,documentation,kind,params") embedded
// in the program, read once when the Analyzer is constructed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/Workspace.h"
#include "support/Protocol.h"

namespace tarvik {

// Splits CSV text into records of fields following RFC 4180: fields are separated by commas,
// records by CR LF (a bare LF or CR is accepted too), a field enclosed in double quotes may hold
// commas, line breaks and doubled quotes standing for one quote. A quote inside an unquoted field
// is kept as an ordinary character. An empty final line yields no record.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// Builds the catalogue entries and the catalogue signatures from CSV text: the first record is
// the header, a record with fewer than four fields is ignored, and a record with exactly five
// fields whose trimmed params field is not empty gets a signature under its label.
void load_catalogue_text(std::string_view text, std::vector<CatalogEntry> &builtins,
                         std::unordered_map<std::string, lsp::SignatureHelp> &signatures);

// Loads the embedded catalogue (empty when the program was built without one).
void load_catalogue(std::vector<CatalogEntry> &builtins,
                    std::unordered_map<std::string, lsp::SignatureHelp> &signatures);

// The embedded catalogue text.
std::string_view catalogue_text();

} // namespace tarvik
