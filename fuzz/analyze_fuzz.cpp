// Full document analysis of arbitrary bytes, as q or k. The first input byte picks the language
// and which of two documents is analysed, so names defined by one document take part in the
// checks of the other across inputs. Every diagnostic and token must stay inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyzer/Analyzer.h"
#include "syntax/SourceCode.h"

namespace {

uint32_t row_count(const std::string &text) {
  uint32_t rows = 1;
  for (char c : text) {
    rows += c == '\n' ? 1 : 0;
  }
  return rows;
}

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tarvik;
  static Analyzer analyzer;
  if (size == 0) {
    return 0;
  }
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const char *language = (control & 1) != 0 ? "k" : "q";
  const std::string uri = (control & 2) != 0 ? "file:///fuzz/a.q" : "file:///fuzz/b.k";

  auto diagnostics = analyzer.analyze(uri, language, text);
  const uint32_t rows = row_count(text);
  const uint32_t units = utf16_length(text);
  for (const auto &d : diagnostics) {
    if (d.range.end.line >= rows || d.range.start.line > d.range.end.line ||
        (d.range.start.line == d.range.end.line &&
         d.range.start.character > d.range.end.character) ||
        d.range.end.character > units) {
      fail("diagnostic range outside the text");
    }
    if (d.message.empty() || !is_valid_utf8(d.message)) {
      fail("diagnostic message empty or not UTF-8");
    }
  }
  uint32_t line = 0;
  for (const auto &token : analyzer.document(uri)->tokens) {
    line += token.line;
    if (line >= rows || token.token_type != 1) {
      fail("semantic token outside the text");
    }
  }
  if (analyzer.document(uri)->text != text) {
    fail("stored text differs from the analysed text");
  }
  return 0;
}
