#include "analyzer/Signature.h"

#include <utility>

namespace tarvik {

lsp::SignatureHelp make_signature(const std::vector<std::string_view> &label_parts,
                                  std::vector<std::string> parameters) {
  std::string label(1, '[');
  for (size_t i = 0; i < label_parts.size(); ++i) {
    if (i > 0) {
      label += ';';
    }
    label += label_parts[i];
  }
  label += ']';
  lsp::SignatureInformation information;
  information.label = std::move(label);
  for (auto &parameter : parameters) {
    information.parameters.push_back({std::move(parameter)});
  }
  lsp::SignatureHelp help;
  help.signatures.push_back(std::move(information));
  help.activeSignature = 0;
  help.activeParameter = 0;
  return help;
}

} // namespace tarvik
