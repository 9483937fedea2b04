// Signature help for the innermost call around the cursor.
#pragma once

#include <optional>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Protocol.h"

namespace tarvik {

std::optional<lsp::SignatureHelp> signature_help(const Workspace &workspace,
                                                 const Document &document, lsp::Position position);

} // namespace tarvik
