// The one way the server and the command line format a document, so that both produce the same
// text: the settings come from the project configuration and the editor's tab size together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "support/Cancellation.h"
#include "support/ProjectConfig.h"
#include "support/Protocol.h"

namespace tarvik {

struct FormatSettings {
  uint64_t indent_width = 2;
  uint64_t max_width = 100;
  bool namespaces = false;
};

// The editor's tab size wins when it sends one (non-zero); otherwise `[format] indent-width`,
// otherwise 2. `[format] max-width` (default 100) and `[format] namespaces` come from the file.
FormatSettings format_settings(const ProjectConfig &config, uint32_t tab_size);

// What the formatter left as written, for tools that report it.
struct FormatReport {
  // Statements whose layout failed the formatter's token check or nest too deep.
  uint64_t statements_left = 0;
};

// The edits that bring `text` (parsed into `tree`) into the canonical layout; none once `cancel`
// is cancelled (it is checked between statements).
std::vector<lsp::TextEdit> format_text(std::string_view text, const TSTree *tree,
                                       const FormatSettings &settings,
                                       FormatReport *report = nullptr,
                                       const CancellationToken &cancel = {});

// Applies edits as format_text returns them (in document order, not overlapping) to `text`.
std::string apply_text_edits(std::string_view text, const std::vector<lsp::TextEdit> &edits);

} // namespace tarvik
