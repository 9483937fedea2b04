#include "syntax/Lexer.h"

namespace tarvik::syntax {

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_glyph(char c) {
  return std::string_view("!#$%&*+,-.<=>?@^_|~'/\\:").find(c) != std::string_view::npos;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

class Lexer {
public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Reads the next token into `out`; false at the end of the text.
  bool next(LexToken &out) {
    produced_ = false;
    while (!produced_ && i_ < text_.size()) {
      const char c = text_[i_];
      if (is_blank(c)) {
        ++i_;
        continue;
      }
      if ((i_ == 0 || text_[i_ - 1] == '\n') && line_start()) {
        continue;
      }
      if (c == '/' && i_ > 0 && is_blank(text_[i_ - 1])) {
        push(LexKind::comment, line_end(i_));
      } else if (c == '"') {
        string();
      } else if (c == '`') {
        symbol();
      } else if (is_alpha(c) || (c == '.' && is_alpha(at(i_ + 1)))) {
        name();
      } else if (starts_number(i_)) {
        push(LexKind::number, number_end(i_));
      } else if (c == '-' && starts_number(i_ + 1) && minus_is_sign()) {
        push(LexKind::number, number_end(i_ + 1));
      } else if (is_glyph(c)) {
        operator_token();
      } else if (c == '(' || c == '[' || c == '{') {
        push(LexKind::open, i_ + 1);
      } else if (c == ')' || c == ']' || c == '}') {
        push(LexKind::close, i_ + 1);
      } else if (c == ';') {
        push(LexKind::separator, i_ + 1);
      } else {
        push(LexKind::other, i_ + 1);
      }
    }
    if (produced_) {
      out = last_;
    }
    return produced_;
  }

private:
  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  size_t line_end(size_t from) const {
    const size_t end = text_.find('\n', from);
    return end == std::string_view::npos ? text_.size() : end;
  }

  // True when the line from `start` to `end` holds `c` and nothing but blanks after it.
  bool line_is(size_t start, size_t end, char c) const {
    return start < end && text_[start] == c &&
           trim_end(text_.substr(start, end - start)).size() == 1;
  }

  void push(LexKind kind, size_t end) {
    std::string_view token = text_.substr(i_, end - i_);
    if (kind == LexKind::comment || kind == LexKind::system) {
      token = trim_end(token);
    }
    last_ = {kind, token, false};
    any_ = true;
    produced_ = true;
    i_ = end;
  }

  // Comments and system commands that only begin at the start of a line. True when one was read.
  bool line_start() {
    const size_t end = line_end(i_);
    if (line_is(i_, end, '/')) {
      // A block comment runs to a line holding only "\" (included), or to the end of the text.
      size_t line = end;
      while (line < text_.size()) {
        const size_t next = line + 1;
        const size_t next_end = line_end(next);
        if (line_is(next, next_end, '\\')) {
          push(LexKind::comment, next_end);
          return true;
        }
        line = next_end;
      }
      push(LexKind::comment, text_.size());
      return true;
    }
    if (line_is(i_, end, '\\')) {
      // Everything after a line holding only "\" is not read as code.
      push(LexKind::comment, text_.size());
      return true;
    }
    if (text_[i_] == '/') {
      push(LexKind::comment, end);
      return true;
    }
    if (text_[i_] == '\\') {
      push(LexKind::system, end);
      return true;
    }
    return false;
  }

  bool starts_number(size_t i) const {
    return is_digit(at(i)) || (at(i) == '.' && is_digit(at(i + 1)));
  }

  // A "-" before a number is its sign unless it directly follows a name, a literal or a closing
  // bracket.
  bool minus_is_sign() const {
    if (!any_ || i_ == 0 || is_blank(text_[i_ - 1])) {
      return true;
    }
    switch (last_.kind) {
    case LexKind::name:
    case LexKind::number:
    case LexKind::symbol:
    case LexKind::string:
    case LexKind::close:
      return false;
    default:
      return true;
    }
  }

  // The end of the number starting at `start` (a digit, or "." and a digit): every letter, digit
  // and "." that touches it belongs to it, as do a ":" before a digit (times) and a sign after
  // the "e" of an exponent.
  size_t number_end(size_t start) const {
    size_t j = start + 1;
    bool plain = true; // only digits and "." so far, before a possible exponent
    while (j < text_.size()) {
      const char c = text_[j];
      if (is_alnum(c) || c == '.') {
        plain = plain && (is_digit(c) || c == '.' || c == 'e');
        ++j;
      } else if (is_digit(at(j + 1)) &&
                 (c == ':' || ((c == '+' || c == '-') && plain && text_[j - 1] == 'e'))) {
        plain = false;
        ++j;
      } else {
        break;
      }
    }
    return j;
  }

  // Letters, digits, "_" and "." between them; a "." that no letter, digit or "_" follows ends
  // the name ("x..y" is "x", "." and ".y"; ".x." is ".x" and ".").
  void name() {
    size_t j = i_ + 1;
    while (j < text_.size()) {
      const char c = text_[j];
      if (is_alnum(c) || c == '_' || (c == '.' && (is_alnum(at(j + 1)) || at(j + 1) == '_'))) {
        ++j;
      } else {
        break;
      }
    }
    push(LexKind::name, j);
  }

  void string() {
    size_t j = i_ + 1;
    while (j < text_.size() && text_[j] != '"') {
      j += text_[j] == '\\' ? 2 : 1;
    }
    push(LexKind::string, std::min(j + 1, text_.size()));
  }

  // "`" and the name after it; a file handle ("`:path/to/f") may also hold "/".
  void symbol() {
    const bool joins = any_ && last_.kind == LexKind::symbol &&
                       last_.text.data() + last_.text.size() == text_.data() + i_;
    const bool handle = at(i_ + 1) == ':';
    size_t j = i_ + 1;
    while (j < text_.size()) {
      const char c = text_[j];
      if (is_alnum(c) || c == '_' || c == '.' || c == ':' || (handle && c == '/')) {
        ++j;
      } else {
        break;
      }
    }
    push(LexKind::symbol, j);
    last_.joins_symbol = joins;
  }

  void operator_token() {
    const char c = text_[i_];
    const char next = at(i_ + 1);
    const bool pair =
        next == ':' || (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=');
    push(LexKind::op, i_ + (pair ? 2 : 1));
  }

  std::string_view text_;
  size_t i_ = 0;
  // The token read last, if any (`any_`), and whether the current call of `next` read one.
  LexToken last_{LexKind::other, {}, false};
  bool any_ = false;
  bool produced_ = false;
};

// The tokens that carry meaning, one at a time: ";" left out, and a "," before each symbol that
// joins the one before it.
class MeaningfulTokens {
public:
  explicit MeaningfulTokens(std::string_view text) : lexer_(text) {}

  bool next(LexToken &out) {
    if (pending_) {
      pending_ = false;
      out = held_;
      return true;
    }
    do {
      if (!lexer_.next(out)) {
        return false;
      }
    } while (out.kind == LexKind::separator);
    if (out.joins_symbol) {
      held_ = out;
      held_.joins_symbol = false;
      pending_ = true;
      out = {LexKind::op, ",", false};
    }
    return true;
  }

private:
  Lexer lexer_;
  LexToken held_{LexKind::other, {}, false};
  bool pending_ = false;
};

} // namespace

std::vector<LexToken> lex_q(std::string_view text) {
  std::vector<LexToken> tokens;
  Lexer lexer(text);
  LexToken token{LexKind::other, {}, false};
  while (lexer.next(token)) {
    tokens.push_back(token);
  }
  return tokens;
}

bool same_q_tokens(std::string_view a, std::string_view b) {
  MeaningfulTokens left(a);
  MeaningfulTokens right(b);
  LexToken x{LexKind::other, {}, false};
  LexToken y{LexKind::other, {}, false};
  for (;;) {
    const bool more_left = left.next(x);
    const bool more_right = right.next(y);
    if (more_left != more_right) {
      return false;
    }
    if (!more_left) {
      return true;
    }
    if (x.kind != y.kind || x.text != y.text) {
      return false;
    }
  }
}

} // namespace tarvik::syntax
