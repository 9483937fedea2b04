// Formatting arbitrary input never removes, adds or changes a token (the formatted text parses
// into the same token sequence, apart from inserted statement separators and ","), and formatting
// the result again changes nothing. The first input byte picks the tab size (bits 0-2), namespace
// blocks (bit 3), a narrow line (bit 4) and the language (bit 7).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/formatter/FormatCheck.h"
#include "syntax/SourceCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tarvik;
  if (size == 0 || size > 4096) {
    return 0;
  }
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const TSLanguage *language = (control & 0x80) != 0 ? tree_sitter_k() : tree_sitter_q();
  const uint64_t tab_size = control & 0x07;
  FormatOptions options;
  options.namespaces = (control & 0x08) != 0;
  options.max_width = (control & 0x10) != 0 ? 40 : 100;

  auto run = format_check::format_with(text, tab_size, options, language);
  std::string difference = format_check::token_difference(text, run.formatted, language);
  if (!difference.empty()) {
    std::fprintf(stderr, "token changed: %s\n", difference.c_str());
    format_check::print_text("before", text);
    format_check::print_text("after", run.formatted);
    std::abort();
  }
  for (const auto &e : run.edits) {
    if (!is_valid_utf8(e.newText)) {
      std::fprintf(stderr, "edit text is not UTF-8\n");
      std::abort();
    }
  }
  auto again = format_check::format_with(run.formatted, tab_size, options, language);
  if (again.formatted != run.formatted) {
    std::fprintf(stderr, "not idempotent\n");
    format_check::print_text("before", text);
    format_check::print_text("once", run.formatted);
    format_check::print_text("twice", again.formatted);
    std::abort();
  }
  return 0;
}
