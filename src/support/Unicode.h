// Text helpers shared by every layer: decoding UTF-8, counting UTF-16 code units, the Unicode
// White_Space property, and the ASCII-only case folding and trimming that protocol headers,
// URL schemes and log filters use.
//
// Malformed UTF-8 is never an error here: a byte that does not start a valid sequence is one
// character of its own (as if it had been replaced by U+FFFD), so every function accepts any
// byte string, NUL bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// One character decoded from UTF-8.
struct Utf8Char {
  size_t bytes = 1;         // length of its encoding; 1 for a byte that starts no valid sequence
  uint32_t utf16_units = 1; // 2 for a character outside the Basic Multilingual Plane, else 1
  int32_t codepoint = -1;   // -1 for a byte that starts no valid sequence
};

// Decodes the character at text[i] (i < text.size()).
Utf8Char decode_utf8(std::string_view text, size_t i);

// Decodes the character at text[i] and moves i past it; -1 for a byte that starts no valid
// sequence.
int32_t next_codepoint(std::string_view text, size_t &i);

// Number of UTF-16 code units needed to encode `text`.
uint32_t utf16_length(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Unicode White_Space property of a code point.
bool is_unicode_space(int32_t codepoint);

// `text` without Unicode white space at both ends, or empty when it is not valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// `text` with the Unicode lower-case mapping of each character. U+0130 (capital I with dot above)
// maps to two characters, as the full mapping has it; the context-dependent final-sigma rule is
// left out, so a name and a piece of it lower-case alike. Invalid bytes are kept as they are.
std::string unicode_lower(std::string_view text);

// ASCII-only helpers: bytes outside A-Z are left as they are.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without the bytes of `chars` at its start, its end, or both.
std::string_view trim_ascii_start(std::string_view text, std::string_view chars = " \t\r\n");
std::string_view trim_ascii_end(std::string_view text, std::string_view chars = " \t\r\n");
std::string_view trim_ascii(std::string_view text, std::string_view chars = " \t\r\n");

} // namespace tarvik
