// Document and workspace symbols, from the definitions each analysis recorded.
#pragma once

#include <string_view>
#include <vector>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Cancellation.h"
#include "support/Protocol.h"

namespace tarvik {

std::vector<lsp::SymbolInformation> document_symbols(const Document &document);
// Every definition whose name holds `query`, compared case-insensitively (all for ""). Stops
// between documents once `cancel` is cancelled.
std::vector<lsp::SymbolInformation> workspace_symbols(const Workspace &workspace,
                                                      std::string_view query,
                                                      const CancellationToken &cancel = {});

} // namespace tarvik
