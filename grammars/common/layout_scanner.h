/*
 * Layout scanner shared by the q and k grammars.
 *
 * Both grammars take six tokens (and one guard) from this scanner instead
 * of the generated lexer, because they depend on line layout and on what
 * the parser can accept next:
 *
 *   0 comment                slash comments, block comments, the end-of-file
 *                            comment started by a lone backslash line
 *   1 null_statement         zero width, an empty call argument before ";"/"]"
 *   2 system_statement       a "\cmd ..." line, without its line break
 *   3 _automatic_semicolon   zero width, a line break before a column-0 line
 *   4 namespace_start        "\d" and the blanks after it
 *   5 namespace_end          "\d ." and the blanks after it
 *   6 _string_content_guard  never produced; accepted only inside string
 *                            content, where nothing is a comment or command
 *   7 _null_before_paren     zero width, an empty last list element before
 *                            ")", or an empty dictionary value before ")"
 *                            or "}" (shown as null_statement)
 *   8 embedded_code          a column-0 "k)", "p)", "q)" or "s)" line with
 *                            its indented continuation lines
 *   9 _empty_statement       zero width, an empty statement before its ";"
 *                            (shown as null_statement)
 *
 * The grammar's `externals` list must name them in exactly this order, since
 * the runtime hands us the accepted set indexed by that position.
 *
 * The scanner keeps no state and allocates nothing: every decision is taken
 * from the characters ahead and the accepted set, one character at a time.
 *
 * Include this file after "tree_sitter/parser.h" (it needs TSLexer).
 */
#ifndef TARVIK_LAYOUT_SCANNER_H
#define TARVIK_LAYOUT_SCANNER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum {
  LAYOUT_COMMENT = 0,
  LAYOUT_NULL_STATEMENT = 1,
  LAYOUT_SYSTEM_STATEMENT = 2,
  LAYOUT_AUTOMATIC_SEMICOLON = 3,
  LAYOUT_NAMESPACE_START = 4,
  LAYOUT_NAMESPACE_END = 5,
  LAYOUT_STRING_CONTENT_GUARD = 6,
  LAYOUT_NULL_BEFORE_PAREN = 7,
  LAYOUT_EMBEDDED_CODE = 8,
  LAYOUT_EMPTY_STATEMENT = 9,
} LayoutToken;

/* The two grammars differ in a few details of the scan. */
typedef enum {
  LAYOUT_LANG_Q = 0,
  LAYOUT_LANG_K = 1,
} LayoutLanguage;

/* Blanks are what iswspace accepts in the default locale: U+0009..U+000D
 * and U+0020. Only U+000A counts as a line break. */
static inline bool layout_is_blank(int32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

/* A blank that does not end the line. */
static inline bool layout_is_inline_blank(int32_t c) { return layout_is_blank(c) && c != '\n'; }

static inline void layout_consume(TSLexer *lexer) { lexer->advance(lexer, false); }

static inline void layout_skip(TSLexer *lexer) { lexer->advance(lexer, true); }

/* End of the text for loops that run to it. q trusts the runtime's answer;
 * k also stops at a U+0000 character. */
static inline bool layout_at_end(TSLexer *lexer, LayoutLanguage lang) {
  if (lexer->eof(lexer)) return true;
  return lang == LAYOUT_LANG_K && lexer->lookahead == 0;
}

static inline void layout_consume_inline_blanks(TSLexer *lexer) {
  while (layout_is_inline_blank(lexer->lookahead)) layout_consume(lexer);
}

/* Consumes up to, not including, the next line break or the end. */
static inline void layout_consume_rest_of_line(TSLexer *lexer, LayoutLanguage lang) {
  while (!layout_at_end(lexer, lang) && lexer->lookahead != '\n') layout_consume(lexer);
}

static inline bool layout_accept(TSLexer *lexer, LayoutToken token) {
  lexer->result_symbol = (TSSymbol)token;
  return true;
}

/* A comment after blanks on the same line ("x /note"). The leading blanks
 * are skipped so the comment starts at its slash. */
static inline bool layout_trailing_comment(TSLexer *lexer, LayoutLanguage lang) {
  while (layout_is_inline_blank(lexer->lookahead)) layout_skip(lexer);
  lexer->mark_end(lexer);
  if (lexer->lookahead != '/') return false;
  layout_consume_rest_of_line(lexer, lang);
  lexer->mark_end(lexer);
  return layout_accept(lexer, LAYOUT_COMMENT);
}

/* A slash in column 0: either a one-line comment, or, when nothing but
 * blanks follows it, a block comment closed by a line holding only a
 * backslash (and blanks). An unclosed block runs to the end of the text. */
static inline bool layout_slash_line(TSLexer *lexer, LayoutLanguage lang) {
  layout_consume(lexer); /* "/" */
  layout_consume_inline_blanks(lexer);
  if (lexer->lookahead != '\n') {
    layout_consume_rest_of_line(lexer, lang);
    lexer->mark_end(lexer);
    return layout_accept(lexer, LAYOUT_COMMENT);
  }
  layout_consume(lexer); /* line break after the opening slash */
  for (;;) {
    if (layout_at_end(lexer, lang) || lexer->lookahead == 0) {
      lexer->mark_end(lexer);
      return layout_accept(lexer, LAYOUT_COMMENT);
    }
    if (lexer->lookahead == '\\') {
      layout_consume(lexer);
      layout_consume_inline_blanks(lexer);
      if (lexer->lookahead == '\n') {
        layout_consume(lexer);
        lexer->mark_end(lexer);
        return layout_accept(lexer, LAYOUT_COMMENT);
      }
    }
    /* Any other line belongs to the block, with its line break. */
    layout_consume_rest_of_line(lexer, lang);
    if (lexer->lookahead == '\n') layout_consume(lexer);
  }
}

/* The end of a line has been consumed up to its line break (the end is marked
 * there). Takes the following lines that start with a space or a tab, across
 * empty lines, as continuation lines, the way q's script loader joins them to
 * the line before; the end is marked after the last one. */
static inline void layout_consume_continuation_lines(TSLexer *lexer, LayoutLanguage lang) {
  for (;;) {
    while (lexer->lookahead == '\n') {
      layout_consume(lexer);
      while (lexer->lookahead == '\r') layout_consume(lexer);
    }
    if (lexer->lookahead != ' ' && lexer->lookahead != '\t') return;
    layout_consume_inline_blanks(lexer);
    if (lexer->lookahead != '\n' && !layout_at_end(lexer, lang)) {
      layout_consume_rest_of_line(lexer, lang);
      lexer->mark_end(lexer);
    }
    if (layout_at_end(lexer, lang)) return;
  }
}

/* A letter that opens a line of embedded code when ")" follows it in column 0. */
static inline bool layout_is_embedded_prefix(int32_t c) {
  return c == 'k' || c == 'p' || c == 'q' || c == 's';
}

/* The prefix letter of a column-0 line is ahead and the parser takes embedded
 * code here: "k)" and the like make the line, with its continuation lines,
 * one opaque token. */
static inline bool layout_embedded_code(TSLexer *lexer, LayoutLanguage lang, bool check_column) {
  layout_consume(lexer); /* the letter */
  if (lexer->lookahead != ')') return false;
  /* Asked only now: finding the column walks the line from its start. */
  if (check_column && lexer->get_column(lexer) != 1) return false;
  layout_consume_rest_of_line(lexer, lang);
  lexer->mark_end(lexer);
  layout_consume_continuation_lines(lexer, lang);
  return layout_accept(lexer, LAYOUT_EMBEDDED_CODE);
}

/* A ";" is ahead (not consumed): an empty call argument or list place, or an
 * empty statement, where the parser takes one. */
static inline bool layout_empty_before_semicolon(TSLexer *lexer, const bool *valid) {
  if (valid[LAYOUT_NULL_STATEMENT]) return layout_accept(lexer, LAYOUT_NULL_STATEMENT);
  if (valid[LAYOUT_EMPTY_STATEMENT]) return layout_accept(lexer, LAYOUT_EMPTY_STATEMENT);
  return false;
}

/* "\d" has been seen with the backslash consumed and "d" ahead. A "\d ." where
 * no namespace is open (a file that first returns to the root namespace) is
 * an ordinary system command. */
static inline bool layout_namespace(TSLexer *lexer, const bool *valid, LayoutLanguage lang) {
  layout_consume(lexer); /* "d" */
  layout_consume_inline_blanks(lexer);
  lexer->mark_end(lexer);
  if (lexer->lookahead != '.') return layout_accept(lexer, LAYOUT_NAMESPACE_START);
  layout_consume(lexer); /* "." */
  int32_t c = lexer->lookahead;
  if (layout_is_blank(c) || layout_at_end(lexer, lang)) {
    layout_consume_inline_blanks(lexer);
    if (!valid[LAYOUT_NAMESPACE_END] && valid[LAYOUT_SYSTEM_STATEMENT]) {
      layout_consume_rest_of_line(lexer, lang);
      lexer->mark_end(lexer);
      return layout_accept(lexer, LAYOUT_SYSTEM_STATEMENT);
    }
    lexer->mark_end(lexer);
    return layout_accept(lexer, LAYOUT_NAMESPACE_END);
  }
  /* "\d .name": the token ends before the dot so the name is read by the
   * generated lexer as a global identifier. */
  return layout_accept(lexer, LAYOUT_NAMESPACE_START);
}

/* A backslash has been consumed. `at_column_zero` tells the column-0 entry
 * from the one reached after a line break and indentation. */
static inline bool layout_backslash(TSLexer *lexer, const bool *valid, LayoutLanguage lang,
                                    bool at_column_zero) {
  int32_t c = lexer->lookahead;
  if (c == 'd') return layout_namespace(lexer, valid, lang);
  if (layout_is_blank(c) || (at_column_zero && c == 0)) {
    layout_consume_inline_blanks(lexer);
    if (lexer->lookahead == '\n') {
      /* A line holding only the backslash: the rest of the text is a comment. */
      while (!layout_at_end(lexer, lang)) layout_consume(lexer);
      lexer->mark_end(lexer);
      return layout_accept(lexer, LAYOUT_COMMENT);
    }
    /* "\ text": not ours; the generated lexer reads the backslash as an
     * iterator. */
    layout_consume_rest_of_line(lexer, lang);
    return false;
  }
  layout_consume_rest_of_line(lexer, lang);
  lexer->mark_end(lexer);
  /* Where a statement starts, a command takes its indented continuation lines
   * («\\t x:1» then «  +2»). A command line inside an open bracket or brace is
   * an extra that stays one line, so the code after it keeps its place. */
  if (valid[LAYOUT_NAMESPACE_START]) layout_consume_continuation_lines(lexer, lang);
  return layout_accept(lexer, LAYOUT_SYSTEM_STATEMENT);
}

/* A line break is ahead. Produces the zero-width separator when the next
 * line starts in column 0 and the parser can take one; otherwise looks at
 * the first character of the next non-empty line. */
static inline bool layout_line_break(TSLexer *lexer, const bool *valid, LayoutLanguage lang) {
  bool indented;
  for (;;) {
    lexer->mark_end(lexer);
    layout_skip(lexer); /* "\n" */
    if (!layout_is_blank(lexer->lookahead) && valid[LAYOUT_AUTOMATIC_SEMICOLON]) {
      /* The token ends at the marked line break, before its start: the
       * runtime places it there with zero width. */
      return layout_accept(lexer, LAYOUT_AUTOMATIC_SEMICOLON);
    }
    indented = false;
    while (lexer->lookahead == ' ' || lexer->lookahead == '\t' || lexer->lookahead == '\r') {
      /* A CR only ends a blank CR LF line; it does not indent. */
      if (lexer->lookahead != '\r') indented = true;
      layout_skip(lexer);
    }
    if (lexer->lookahead != '\n') break;
  }
  lexer->mark_end(lexer);
  switch (lexer->lookahead) {
    case '/':
      if (!indented) return layout_slash_line(lexer, lang);
      return layout_trailing_comment(lexer, lang);
    case '\\':
      layout_consume(lexer);
      return layout_backslash(lexer, valid, lang, false);
    case ';':
      if (lang == LAYOUT_LANG_Q) return layout_empty_before_semicolon(lexer, valid);
      return false;
    case ']':
      if (lang == LAYOUT_LANG_Q && valid[LAYOUT_NULL_STATEMENT])
        return layout_accept(lexer, LAYOUT_NULL_STATEMENT);
      return false;
    case ')':
    case '}':
      if (lang == LAYOUT_LANG_Q && valid[LAYOUT_NULL_BEFORE_PAREN])
        return layout_accept(lexer, LAYOUT_NULL_BEFORE_PAREN);
      return false;
    default:
      if (!indented && valid[LAYOUT_EMBEDDED_CODE] && layout_is_embedded_prefix(lexer->lookahead))
        return layout_embedded_code(lexer, lang, false);
      return false;
  }
}

/* Entry point: call from tree_sitter_<lang>_external_scanner_scan. */
static inline bool layout_scan(TSLexer *lexer, const bool *valid, LayoutLanguage lang) {
  if (layout_at_end(lexer, lang)) return false;
  /* Inside a string every character is content: a " /", a column-0 "/" or
   * "\\" there must not start a comment or a command. Error recovery accepts
   * every token (an empty call argument included), so it keeps the scan. */
  if (valid[LAYOUT_STRING_CONTENT_GUARD] && !valid[LAYOUT_NULL_STATEMENT]) return false;
  switch (lexer->lookahead) {
    case '/':
      if (lexer->get_column(lexer) != 0) return false;
      return layout_slash_line(lexer, lang);
    case '\\':
      if (lexer->get_column(lexer) != 0) return false;
      layout_consume(lexer);
      return layout_backslash(lexer, valid, lang, true);
    case ';':
      lexer->mark_end(lexer);
      return layout_empty_before_semicolon(lexer, valid);
    case ']':
      if (!valid[LAYOUT_NULL_STATEMENT]) return false;
      lexer->mark_end(lexer);
      return layout_accept(lexer, LAYOUT_NULL_STATEMENT);
    case ')':
    case '}':
      if (!valid[LAYOUT_NULL_BEFORE_PAREN]) return false;
      lexer->mark_end(lexer);
      return layout_accept(lexer, LAYOUT_NULL_BEFORE_PAREN);
    case '\n':
      return layout_line_break(lexer, valid, lang);
    case ' ':
    case '\t':
    case '\r':
    case '\v':
    case '\f':
      /* Every blank is alike: a tab before "/" starts a comment as a space
       * does, and blanks or a CR at the end of a line (a CR LF line end) leave
       * the line break to separate statements. */
      if (layout_trailing_comment(lexer, lang)) return true;
      /* The blanks are skipped and the end is marked after them. */
      switch (lexer->lookahead) {
        case ';':
          return layout_empty_before_semicolon(lexer, valid);
        case ']':
          if (!valid[LAYOUT_NULL_STATEMENT]) return false;
          return layout_accept(lexer, LAYOUT_NULL_STATEMENT);
        case ')':
        case '}':
          if (!valid[LAYOUT_NULL_BEFORE_PAREN]) return false;
          return layout_accept(lexer, LAYOUT_NULL_BEFORE_PAREN);
        case '\n':
          return layout_line_break(lexer, valid, lang);
        default:
          return false;
      }
    default:
      /* Embedded code at the very start of the text or after a block comment;
       * a line break ahead is handled by the line-break procedure. */
      if (valid[LAYOUT_EMBEDDED_CODE] && layout_is_embedded_prefix(lexer->lookahead))
        return layout_embedded_code(lexer, lang, true);
      return false;
  }
}

/* The scanner is stateless; these helpers give both grammars the same
 * trivial lifecycle entry points. */
static inline void *layout_create(void) { return NULL; }
static inline void layout_destroy(void *payload) { (void)payload; }
static inline unsigned layout_serialize(void *payload, char *buffer) {
  (void)payload;
  (void)buffer;
  return 0;
}
static inline void layout_deserialize(void *payload, const char *buffer, unsigned length) {
  (void)payload;
  (void)buffer;
  (void)length;
}

#endif /* TARVIK_LAYOUT_SCANNER_H */
