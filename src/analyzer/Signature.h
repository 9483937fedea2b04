// The signature shown by signature help, for a function of the document or of the catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/Protocol.h"

namespace tarvik {

// A signature whose label is "[" + the label parts joined by ";" + "]", with one parameter per
// entry of `parameters`. The parts are the parameters as written; the catalogue writes them with
// blanks that its parameter labels leave out.
lsp::SignatureHelp make_signature(const std::vector<std::string_view> &label_parts,
                                  std::vector<std::string> parameters);

} // namespace tarvik
