// The hand-written writer of diagnostics gives the same text as the JSON library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Protocol.h"

namespace tarvik::lsp {
namespace {

// append_json must give byte for byte what the JSON library dumps compactly with non-ASCII kept
// and invalid UTF-8 replaced. It covers a minimal diagnostic, one with every optional member,
// invalid bytes in message, source and code, and an empty message.
TEST(Protocol, DiagnosticWriterMatchesTheJsonLibrary) {
  auto diagnostic = [](std::string message) {
    Diagnostic d;
    // A line of 4000000000 exceeds a signed 32-bit int, so positions must be written unsigned.
    d.range = {{3, 7}, {4000000000u, 0}};
    d.message = std::move(message);
    return d;
  };
  std::vector<Diagnostic> cases;
  cases.push_back(diagnostic("Missing a semicolon"));
  Diagnostic full = diagnostic("Unexpected use of \"a\\b\"\n\t\x01\x1f\x7f é");
  full.severity = DiagnosticSeverity::Hint;
  full.code = "unused-local";
  full.source = "tarvik";
  full.tags = std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary, DiagnosticTag::Deprecated};
  cases.push_back(full);
  Diagnostic invalid = diagnostic(std::string("bad \xC3 utf-8 \xFF end"));
  invalid.source = std::string("src\xE2\x82");
  invalid.code = std::string("co\xF0"
                             "de");
  // An empty tags array is set, unlike the unset tags of the first case, and must still be
  // written.
  invalid.tags = std::vector<DiagnosticTag>{};
  cases.push_back(invalid);
  cases.push_back(diagnostic(""));
  for (const auto &d : cases) {
    std::string written;
    append_json(written, d);
    EXPECT_EQ(written, json(d).dump(-1, ' ', false, json::error_handler_t::replace)) << d.message;
  }
  // Members not set are left out, not sent as null.
  EXPECT_EQ(json(cases.front()).dump(),
            R"({"message":"Missing a semicolon","range":{"end":{"character":0,"line":4000000000},)"
            R"("start":{"character":7,"line":3}}})");
  EXPECT_EQ(json(full)["code"], "unused-local");
}

} // namespace
} // namespace tarvik::lsp
