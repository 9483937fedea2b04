// Completion from the built-in catalogue and the names the workspace's documents define.
#pragma once

#include <vector>

#include "analyzer/Document.h"
#include "analyzer/Workspace.h"
#include "support/Cancellation.h"
#include "support/Protocol.h"

namespace tarvik {

// `document` may be null (a document the server does not know): there is then no word before
// the cursor, and every name is offered.
// Stops between documents once `cancel` is cancelled.
std::vector<lsp::CompletionItem> completion(const Workspace &workspace, const Document *document,
                                            lsp::Position position,
                                            const CancellationToken &cancel = {});

} // namespace tarvik
