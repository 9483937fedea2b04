/**
 * Tree-sitter grammar for k, the terse sibling of q.
 *
 * The node kinds, fields and external tokens are those of the q grammar so
 * that the analyzer walks both trees with the same code; k has fewer
 * constructs (no control statements, no iterator functions, no imports) and
 * its own token set. `operator` and `global_identifier` are plain leaves here.
 *
 * Expressions are flat sequences of terms in source order; k's right-to-left
 * evaluation is not modelled. Nesting only comes from assignments and
 * dictionaries (which take the rest of the expression), calls, lists,
 * tables, function bodies and queries.
 */

/* Precedences used to settle the few places where two readings compete. */
const PREC = {
  // A list holding only a query or only a symbol list keeps it as a direct child.
  lone_list_element: 2,
  // An operator with its iterators that forms a whole list element.
  k_operator: 2,
  // An operator directly followed by iterators inside an expression.
  operator_with_iterators: 1,
  // A term directly followed by "[" is called or indexed, never followed by a block.
  call: 4,
  // A «\\d .» closes the innermost open namespace.
  closed_namespace: 1,
};

const KEYWORDS = [
  'abs', 'avg', 'bar', 'bin', 'cos', 'count', 'deltas', 'dev', 'differ',
  'div', 'dot', 'exp', 'first', 'in', 'last', 'log', 'max', 'meta', 'min',
  'mod', 'sin', 'sqr', 'sqrt', 'sum', 'var', 'within',
];

// Four-digit years 1000 to 2999; the day is not checked against the month.
const DATE = '[12][0-9]{3}\\.(0[1-9]|1[0-2])\\.(0[1-9]|[12][0-9]|3[01])';
// An optional hour, then optional minutes, seconds and up to three fraction digits.
const TIME3 = '(([01][0-9]|2[0-3])(:[0-5][0-9](:[0-5][0-9](\\.[0-9]{0,3})?)?)?)?';

// q's symbol pattern: a name with "_" allowed, or a file handle with a path.
const Q_SYMBOL = /`([.0-9A-Za-z_][.0-9:A-Za-z_]*|:[.0-9:A-Za-z_]*(\/[./0-9:A-Za-z_]*)?)?/;

/** `rule` one or more times, separated by `separator`. */
function sepBy1(separator, rule) {
  return seq(rule, repeat(seq(separator, rule)));
}

/*
 * The statements of a script or a namespace, separated, with an optional final
 * separator. A namespace left open (never closed by «\\d .») can only be the
 * last of them: it runs to the end of the enclosing body, which at script
 * level is the end of the text.
 */
function body($) {
  return choice(
    seq(
      $._statement_or_empty,
      repeat(seq($.separator, $._statement_or_empty)),
      optional(seq($.separator, optional(alias($._open_namespace, $.namespace)))),
    ),
    alias($._open_namespace, $.namespace),
  );
}

/* The terms of an expression other than a bracket block. */
function terms($) {
  return [
    $.iterator,
    // A query is also a constructable term; either way it is the same
    // item, so take this reading.
    prec(1, $.sql),
    $.dictionary,
    $.assignment,
    $.table,
    $.string,
    $.unary_operator,
    $.null,
    $._constructable_expression,
    // Hidden pairing of an operator with the iterators after it. The tree
    // is the same flat sequence; the pairing lets a list element such as
    // «(+\;-)» still become a `k_operator` once the element turns out to
    // hold nothing else.
    prec(PREC.operator_with_iterators, seq($.operator, repeat1($.iterator))),
  ];
}

/* A name term: what can be assigned to, called, or named as a column. */
function nameTerm($) {
  return choice($._identifier, $._support_identifier, $.reserved_identifier);
}

/* One column of a table: a name, or a name with its values. */
function column($) {
  return choice($.assignment, nameTerm($));
}

module.exports = grammar({
  name: 'k',

  externals: $ => [
    $.comment,
    $.null_statement,
    $.system_statement,
    $._automatic_semicolon,
    $.namespace_start,
    $.namespace_end,
    // Never produced: it is acceptable only inside string content, which tells the layout
    // scanner that a " /" or a column-0 "/" or "\\" there is text, not a comment or command.
    $._string_content_guard,
    // Zero width, an empty last list element before ")"; q only.
    $._null_before_paren,
    // A column-0 line of embedded code («q)», «k)» and the like) with its
    // indented continuation lines.
    $.embedded_code,
    // Zero width, an empty statement directly before its ";" («a;;b»), shown as
    // null_statement.
    $._empty_statement,
  ],

  // Unlike q, a system command is not an extra: it is only taken where a
  // statement may start.
  extras: $ => [/[\t\n\v\f\r ]/, $.comment],

  word: $ => $.global_identifier,

  rules: {
    // An empty text, or one of blanks and comments only, is a script without statements.
    script: $ => optional(body($)),

    _statement: $ => choice(
      $.namespace,
      $.expression_statement,
      $.system_statement,
      $.embedded_code,
    ),

    // An empty statement («a;;b») is a zero-width null_statement before its ";".
    _statement_or_empty: $ => choice($._statement, $._empty),

    _empty: $ => alias($._empty_statement, $.null_statement),

    separator: $ => choice(';', $._automatic_semicolon),

    namespace: $ => prec(PREC.closed_namespace, seq(
      $.namespace_start,
      $.global_identifier,
      optional(body($)),
      $.namespace_end,
    )),

    _open_namespace: $ => prec.right(seq($.namespace_start, $.global_identifier, optional(body($)))),

    // Queries.

    // In «select from select from t where c» the where phase belongs to the
    // inner query.
    sql: $ => prec.right(seq(
      $.select_phase,
      optional($.by_phase),
      $.from_phase,
      optional($.where_phase),
    )),

    _sql_reserved_identifier: _ => choice('select', 'update', 'delete'),

    // A comma after a nested query continues the innermost list.
    select_phase: $ => prec.right(seq(
      $._sql_reserved_identifier,
      optional(sepBy1(',', $.expression_statement)),
    )),

    by_phase: $ => prec.right(seq('by', sepBy1(',', $.expression_statement))),

    // A query alone after "from" is the phase's direct child.
    from_phase: $ => seq('from', choice(prec(2, $.sql), $.expression_statement)),

    where_phase: $ => prec.right(seq('where', sepBy1(',', $.expression_statement))),

    // Expressions.

    _function_expression: $ => choice(
      $.return_statement,
      $.expression_statement,
    ),

    return_statement: $ => seq(':', $.expression_statement),

    // The right-associative precedence lets every trailing term join the
    // innermost open expression, which is how assignments and dictionaries
    // come to hold the rest of the expression.
    expression_statement: $ => prec.right(repeat1(choice(...terms($), $.block))),

    // An expression that does not start with a bracket block: the first
    // element of a list (where "([" starts a table) and of a function body
    // (where "{[" starts the parameters).
    _leading_expression: $ => prec.right(seq(
      $._leading_term,
      repeat(choice(...terms($), $.block)),
    )),

    _leading_term: $ => choice(...terms($)),

    // A bracket block: expressions whose value is the last («[a:1;b:2]»),
    // its places laid out like call arguments.
    block: $ => seq(
      '[',
      sepBy1(';', choice($.null_statement, $.return_statement, $.expression_statement)),
      ']',
    ),

    // ":" alone as a value («@[x;i;:;y]»): an expression of one operator.
    _lone_colon: $ => alias(':', $.operator),

    null: _ => '::',

    _constructable_expression: $ => choice(
      $._identifier,
      $._support_identifier,
      $.reserved_identifier,
      $.operator,
      $._constant,
      $.sql,
      $.list,
      $.call,
      $.function_body,
    ),

    // A dictionary key directly followed by "!" makes a dictionary; the
    // literal mark wins over the "!" operator.
    dictionary: $ => prec.right(seq(
      choice(
        $.local_identifier,
        $.global_identifier,
        $.list,
        $.call,
        $._constant,
      ),
      '!',
      // Nothing after the mark at the end of a statement is a projection («p:`a`b!»).
      optional($.expression_statement),
    )),

    // An indexed assignment («d[i]:1») has the call as its left side.
    assignment: $ => seq(
      field('left', choice(nameTerm($), $.call)),
      $.assignment_operator,
      field('right', $.expression_statement),
    ),

    assignment_operator: _ => choice(':', /[!#$%&*+,\-.<=>?@^|~]:/),

    // Lists and tables.

    symbol_list: $ => seq($.constant_symbol, repeat1($.constant_simple_symbol)),

    list: $ => choice(
      seq(
        '(',
        optional(seq(
          choice(alias($._leading_expression, $.expression_statement), $.k_operator,
            alias($._lone_colon, $.expression_statement)),
          repeat(seq(';', choice($.expression_statement, $.k_operator,
            alias($._lone_colon, $.expression_statement)))),
        )),
        ')',
      ),
      prec(PREC.lone_list_element, seq('(', $.sql, ')')),
      prec(PREC.lone_list_element, seq('(', $.symbol_list, ')')),
    ),

    k_operator: $ => prec(PREC.k_operator, seq($.operator, repeat($.iterator))),

    table: $ => seq(
      '(',
      '[',
      optional($.key_columns),
      ']',
      $.columns,
      ')',
    ),

    key_columns: $ => sepBy1(';', column($)),

    columns: $ => sepBy1(';', column($)),

    // Calls and functions.

    arguments: $ => sepBy1(';', choice(
      $.null_statement,
      $.return_statement,
      $.expression_statement,
      alias($._lone_colon, $.expression_statement),
    )),

    // A list, a constant or a string may be indexed too («(x)[i]», «1 2 3[i]»).
    call: $ => prec(PREC.call, seq(
      choice(
        nameTerm($),
        $.call,
        $.operator_function,
        $.function_body,
        $.list,
        $._constant,
        $.string,
      ),
      '[',
      optional($.arguments),
      ']',
    )),

    // Before "[" an operator is called, never followed by a block.
    operator_function: $ => prec(PREC.call, $.operator),

    // Without parameters, the first element cannot start with a block: "{["
    // starts the parameters.
    function_body: $ => seq(
      '{',
      choice(
        seq($._call_signature, $._function_expression),
        choice($.return_statement, alias($._leading_expression, $.expression_statement)),
      ),
      repeat(seq(';', choice($._function_expression, $._empty))),
      optional(';'),
      '}',
    ),

    _call_signature: $ => field('parameters', $.formal_parameters),

    formal_parameters: $ => seq(
      '[',
      optional(sepBy1(';', $.parameter)),
      ']',
    ),

    parameter: $ => $.local_identifier,

    string: $ => seq(
      '"',
      repeat(choice(
        token.immediate(choice(/\r?\n/, /[^\x00\n"\\]+/)),
        $._escape_sequence,
        $._string_content_guard,
      )),
      '"',
    ),

    _escape_sequence: _ => token.immediate(/\\(["\\nrt|]|[0-7]{1,3})/),

    // Names.

    _identifier: $ => choice($.local_identifier, $.global_identifier),

    _support_identifier: $ => choice(
      $.support_function,
      $.support_constant,
      $.support_io,
    ),

    reserved_identifier: _ => choice(...KEYWORDS),

    unary_operator: $ => seq($.operator, ':'),

    // The support words are declared before the identifier patterns so that
    // they win over them at equal length («.z.d», «`csv»).
    support_function: _ => token(choice('`csv', '`csv?', '`js', '`js?', '`nv', '`nv?')),

    support_constant: _ => token(choice(
      '.z.d', '.z.h', '.z.m', '.z.r', '.z.s', '.z.t', '.z.u', '.z.v',
    )),

    local_identifier: _ => /[A-Za-z][A-Za-z0-9]*/,

    global_identifier: _ => /\.[A-Za-z](\.?[A-Za-z0-9])*/,

    operator: _ => /[!#$%&'*+,\-./<=>?@^_|~]/,

    iterator: _ => /['/\\]:?/,

    support_io: _ => /[0-5]:/,

    // Constants.

    _constant: $ => choice(
      $.constant_symbol,
      $.symbol_list,
      $.constant_boolean,
      $.constant_date,
      $.constant_time,
      $.constant_datetime,
      $.constant_decimal,
    ),

    constant_symbol: _ => /`[.0-9:A-Za-z]*/,

    // Only directly after a symbol: «`a`b» is one list, «`a `b» two symbols.
    constant_simple_symbol: _ => token.immediate(Q_SYMBOL),

    constant_boolean: _ => /[01]+b/,

    constant_date: _ => choice(
      new RegExp(DATE),
      '0Nd',
      /-?0Wd/,
    ),

    constant_time: _ => choice(
      /([01][0-9]|2[0-4]):[0-5][0-9](:[0-5][0-9](\.[0-9]{0,3})?)?/,
      /0N[tuv]/,
      /-?0W[tuv]/,
    ),

    constant_datetime: _ => choice(
      new RegExp(DATE + '(z|T' + TIME3 + 'z?)'),
      '0Nz',
      /-?0wz/,
    ),

    // The number forms. They overlap; all give the same leaf, so only their
    // union matters.
    constant_decimal: _ => choice(
      /-?[0-9]+\.[0-9]*e[+\-]?[0-9]+[ef]?/,
      /\.[0-9]+e[+\-]?[0-9]+[ef]?/,
      /-?[0-9]+e[+\-]?[0-9]+[ef]?/,
      /-?[0-9]+\.[0-9]*[ef]?/,
      /\.[0-9]+[ef]?/,
      /-?[0-9]+[efhij]?/,
      /0N[hij]?/,
      /-?0W[hij]?/,
      /0n[ef]?/,
      /-?0w[ef]?/,
    ),
  },
});
