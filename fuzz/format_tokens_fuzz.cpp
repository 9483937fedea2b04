// Formatting a random sequence of q tokens never changes the tokens q reads: the input bytes pick
// tokens (names, every kind of literal, "-" in every position, operators, iterators, brackets,
// comments) and what stands between two of them (nothing, a blank, a line break, an indented line
// break), so that touching tokens, signs and "/" meet in every combination. The formatted text
// must lex as the same q tokens as the input (white space and ";" aside), and formatting it again
// must change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/formatter/FormatCheck.h"
#include "syntax/Lexer.h"

namespace {

constexpr std::string_view kTokens[] = {
    "x",
    "abc",
    ".z.p",
    "count",
    "f",
    ".lib.g",
    "p",
    "t",
    "1",
    "-1",
    ".5",
    "-.5",
    "1e-5",
    "2.5",
    "0x0b",
    "-0x0b",
    "0wp",
    "0p",
    "0w",
    "0W",
    "0N",
    "1b",
    "101b",
    "00:10:00t",
    "12:00:00.000t",
    "00:01",
    "-00:01",
    "1D",
    "0D00:01",
    "-0D00:01",
    "2020.01.01",
    "2020.01.01D12:00",
    "2020.01m",
    "`a",
    "`a`b",
    "`:f/g",
    "\"s\"",
    "-",
    "+",
    "*",
    "%",
    ",",
    "^",
    "$",
    "#",
    "!",
    ":",
    "::",
    "+:",
    "'",
    "/",
    "\\",
    "/:",
    "\\:",
    "':",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    "{[x]",
    ";",
    "/ note",
    "select",
    "from",
    "where",
    "by",
    "-1!",
    "1:",
};
constexpr size_t kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]);
constexpr std::string_view kBetween[] = {"", " ", "\n ", "\n"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tarvik;
  if (size > 512) {
    return 0;
  }
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kBetween[(data[i] / kTokenCount) % 4];
    text += kTokens[data[i] % kTokenCount];
  }
  text += '\n';
  auto run = format_check::format_with(text, 2, {});
  if (!syntax::same_q_tokens(text, run.formatted)) {
    std::fprintf(stderr, "q tokens changed\n");
    format_check::print_text("before", text);
    format_check::print_text("after", run.formatted);
    std::abort();
  }
  auto again = format_check::format_with(run.formatted, 2, {});
  if (again.formatted != run.formatted) {
    std::fprintf(stderr, "not idempotent\n");
    format_check::print_text("before", text);
    format_check::print_text("once", run.formatted);
    format_check::print_text("twice", again.formatted);
    std::abort();
  }
  return 0;
}
