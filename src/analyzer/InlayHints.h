// Inlay hints: the implicit parameters of a lambda written without a parameter list, and the
// parameter names before the arguments of calls to functions whose signature is known.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Protocol.h"

namespace tarvik {

// Which hints to give (the `[editor]` settings of tarvik.toml).
struct InlayHintSettings {
  bool parameters = true; // parameter names before arguments
  bool implicit = true;   // implicit parameters of lambdas
};

// A hint shown before `position`, with a blank after it when `padding_right` is set. Every hint
// is a parameter hint.
struct InlayHint {
  lsp::Position position;
  std::string label;
  bool padding_right = false;
  friend bool operator==(const InlayHint &, const InlayHint &) = default;
};

// The hints of `document` placed within `range` (both ends included), in the order of the text:
//  - after the "{" of a lambda without a parameter list that uses x, y or z, the parameters q
//    gives it: "[x]", "[x;y]" or "[x;y;z]" (q gives `{z}` three);
//  - before each argument of a call to a name with a signature in the workspace (looked up as q
//    resolves the name in the namespaces open where it is written), "name:", except where the
//    argument is that very name, where the place is empty, and where the name called is a
//    parameter of the lambda the call is in.
std::vector<InlayHint> inlay_hints(const Workspace &workspace, const Document &document,
                                   const lsp::Range &range, InlayHintSettings settings);

} // namespace tarvik
