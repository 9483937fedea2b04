// Document links: the files a document loads with `\l path` or `system "l path"`, for the editor
// to open.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/Document.h"
#include "support/Protocol.h"

namespace tarvik {

struct DocumentLink {
  lsp::Range range;   // the path as written
  std::string target; // the file's URL
  friend bool operator==(const DocumentLink &, const DocumentLink &) = default;
};

// The loads of `document` (known as `document_uri`) whose path is written out in full: a `\l`
// line, or `system` applied to one string holding "l path". A relative path is looked for in the
// document's folder, then in the workspace folder `root_uri`; a load becomes a link only when
// the path names a file that exists. In the order of the text.
std::vector<DocumentLink> document_links(const Document &document, std::string_view document_uri,
                                         const std::optional<std::string> &root_uri);

} // namespace tarvik
