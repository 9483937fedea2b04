// Hover: the catalogue's description of the built-in name under the cursor.
#pragma once

#include <optional>
#include <string>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Protocol.h"

namespace tarvik {

std::optional<std::string> hover(const Workspace &workspace, const Document &document,
                                 lsp::Position position);

} // namespace tarvik
