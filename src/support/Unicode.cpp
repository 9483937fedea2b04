/*
 * Decodes UTF-8 through utf8proc and builds the other helpers on decode_utf8, where a byte that
 * starts no valid sequence counts as one character with codepoint -1. Counting, validating and
 * trimming walk the text one character at a time with an ASCII fast path. unicode_lower rewrites
 * each character, and the ASCII helpers work byte by byte without decoding.
 */
#include "support/Unicode.h"

#include <algorithm>

#include <utf8proc.h>

namespace tarvik {

Utf8Char decode_utf8(std::string_view text, size_t i) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  // A failed or truncated decode consumes exactly one byte, so callers always advance; a lone 0xC3
  // at the end gives {1, 1, -1}.
  if (n <= 0 || cp < 0) {
    return {1, 1, -1};
  }
  // Code points from U+10000 up need a surrogate pair in UTF-16: U+1F600 is 4 bytes and 2 units.
  return {static_cast<size_t>(n), cp >= 0x10000 ? 2u : 1u, cp};
}

int32_t next_codepoint(std::string_view text, size_t &i) {
  auto c = decode_utf8(text, i);
  i += c.bytes;
  return c.codepoint;
}

uint32_t utf16_length(std::string_view text) {
  uint32_t units = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) { // fast path for ASCII
      ++units;
      ++i;
      continue;
    }
    auto c = decode_utf8(text, i);
    // An invalid byte counts as one unit, as its U+FFFD replacement would.
    units += c.utf16_units;
    i += c.bytes;
  }
  return units;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    auto c = decode_utf8(text, i);
    if (c.codepoint < 0) {
      return false;
    }
    i += c.bytes;
  }
  return true;
}

bool is_unicode_space(int32_t cp) {
  switch (cp) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view text) {
  // Validating first lets the backward walk below treat every byte of the form 10xxxxxx as a
  // continuation of an earlier lead byte.
  if (!is_valid_utf8(text)) {
    return {};
  }
  size_t begin = 0;
  while (begin < text.size()) {
    auto c = decode_utf8(text, begin);
    if (!is_unicode_space(c.codepoint)) {
      break;
    }
    begin += c.bytes;
  }
  size_t end = text.size();
  while (end > begin) {
    // Walk back to the start of the last character.
    size_t start = end - 1;
    // Step back over continuation bytes: for U+3000 (E3 80 80) at the end, start moves from the
    // last 80 back to E3.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    if (!is_unicode_space(decode_utf8(text, start).codepoint)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Lower-cases `text` with the Unicode lower-case mapping of each character. U+0130 (capital I
// with dot above) maps to two characters, as the full mapping has it; the context-dependent
// final-sigma rule is left out so that a name and a query that is a piece of it lower-case alike.
// Bytes that are not valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    const auto decoded = decode_utf8(text, i);
    const auto cp = decoded.codepoint;
    if (cp < 0) {
      // An invalid byte is copied unchanged and only that byte is consumed, so a valid sequence
      // right after it is still lowered.
      out += text[i++];
      continue;
    }
    i += decoded.bytes;
    if (cp == 0x130) {
      out += "i\xCC\x87"; // i, combining dot above
      continue;
    }
    // Four bytes hold the longest UTF-8 encoding of any code point.
    utf8proc_uint8_t buffer[4];
    auto length = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
    out.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(length));
  }
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto &c : out) {
    c = ascii_lower(c);
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

std::string_view trim_ascii_start(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  // When every byte is in chars nothing is left, so an empty view is returned instead of a suffix.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trim_ascii_end(std::string_view text, std::string_view chars) {
  const auto last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trim_ascii(std::string_view text, std::string_view chars) {
  return trim_ascii_end(trim_ascii_start(text, chars), chars);
}

} // namespace tarvik
