// A small q lexer that works on text alone, without a syntax tree.
//
// It reads tokens the way q itself reads them where white space carries meaning, which the
// grammar does not always model:
// - "/" starts a comment after white space or at the start of a line, and is an operator or
//   iterator anywhere else; a line holding only "/" opens a block comment that a line holding
//   only "\" closes;
// - "-" directly before a digit or ".digit" is part of the number when it follows white space,
//   an operator, an opening bracket or nothing, and is subtraction when it directly follows a
//   name, a literal or a closing bracket ("x-1" subtracts, "x -1" applies x to -1);
// - names and literals that touch are one token ("0wp", "x0b", "00:10:00t") and become two when
//   white space comes between them.
//
// The formatter uses it as a guard: a rewritten statement must read as the same tokens as the
// statement as written, white space and ";" aside.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvik::syntax {

enum class LexKind : uint8_t {
  name,      // x, .ns.f, count
  number,    // 1, -1, .5, 1e-5, 0x0b, 2020.01.01D12:00, 00:10:00t, 0wp
  symbol,    // `a, `:path/to/f
  string,    // "abc" (escapes included)
  comment,   // a line comment, or a block comment with its closing line (trailing blanks left out)
  system,    // a "\" command at the start of a line, to the end of the line
  op,        // an operator glyph, "<=", ">=", "<>", or a glyph with ":" ("+:", "::", "/:", "':")
  open,      // ( [ {
  close,     // ) ] }
  separator, // ;
  other,     // a byte that starts no token (not ASCII, a control character)
};

struct LexToken {
  LexKind kind;
  std::string_view text;
  // A symbol written directly after another symbol ("`a`b": the "`b"), which q reads as one
  // symbol list.
  bool joins_symbol = false;
};

// The tokens of `text`, white space left out. Never fails: every byte ends up in some token or
// in white space.
std::vector<LexToken> lex_q(std::string_view text);

// True when `a` and `b` read as the same q tokens, leaving aside white space and ";", and taking
// a symbol list such as "`a`b" as the same as "`a,`b".
bool same_q_tokens(std::string_view a, std::string_view b);

} // namespace tarvik::syntax
