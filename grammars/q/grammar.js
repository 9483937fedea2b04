/**
 * Tree-sitter grammar for q.
 *
 * The tree is deliberately shallow: an expression is a flat sequence of terms
 * in source order (q's right-to-left evaluation is left to the consumers), and
 * nesting only comes from assignments, dictionaries, calls, iterators, lists,
 * tables, functions, control forms and queries. Statement separators at line
 * breaks, comments, system commands, namespace markers and empty call
 * arguments come from the layout scanner in src/scanner.c.
 *
 * All conflicts are settled with static precedence:
 *   - an assignment or dictionary takes the rest of its expression;
 *   - a name term or call followed by ":" starts an assignment, a dictionary
 *     key followed by "!" starts a dictionary, a base followed by an iterator
 *     becomes an iterator function;
 *   - inside a list, an operator with its iterators is a k_operator element;
 *   - a term that can be called, followed by "[", is called; only where no such
 *     term precedes does "[" open a bracket block;
 *   - a name or an assignment alone is a table column itself, not an expression;
 *   - a namespace without its closing line is the last statement of its body,
 *     and a closing line ends the innermost namespace.
 */

const PREC = {
  ITEM: 1,
  OPERATOR_FUNCTION: 2,
  K_OPERATOR: 3,
  // A term directly followed by "[" is called or indexed, never followed by a block.
  CALL: 4,
  COLUMN: 5,
};

// Keywords of reserved_identifier, recognised wherever a name term may stand.
const KEYWORDS = [
  'abs', 'acos', 'aj', 'aj0', 'ajf', 'ajf0', 'all', 'and', 'any', 'asc', 'asin', 'asof',
  'atan', 'attr', 'avg', 'avgs', 'bin', 'binr', 'ceiling', 'cols', 'cor', 'cos', 'count',
  'cov', 'cross', 'csv', 'cut', 'deltas', 'desc', 'dev', 'differ', 'distinct', 'div',
  'dsave', 'each', 'ej', 'ema', 'enlist', 'eval', 'except', 'exit', 'exp', 'fby', 'fills',
  'first', 'fkeys', 'flip', 'floor', 'get', 'getenv', 'group', 'gtime', 'hclose', 'hcount',
  'hdel', 'hopen', 'hsym', 'iasc', 'idesc', 'ij', 'ijf', 'in', 'insert', 'inter', 'inv',
  'key', 'keys', 'last', 'like', 'lj', 'ljf', 'load', 'log', 'lower', 'lsq', 'ltime',
  'ltrim', 'mavg', 'max', 'maxs', 'mcount', 'md5', 'mdev', 'med', 'meta', 'min', 'mins',
  'mmax', 'mmin', 'mmu', 'mod', 'msum', 'neg', 'next', 'not', 'null', 'or', 'over', 'parse',
  'peach', 'pj', 'prd', 'prds', 'prev', 'prior', 'rand', 'rank', 'ratios', 'raze', 'read0',
  'read1', 'reciprocal', 'reval', 'reverse', 'rload', 'rotate', 'rsave', 'rtrim', 'save',
  'scan', 'scov', 'sdev', 'set', 'setenv', 'show', 'signum', 'sin', 'sqrt', 'ss', 'ssr',
  'string', 'sublist', 'sum', 'sums', 'sv', 'svar', 'system', 'tables', 'tan', 'til', 'trim',
  'type', 'uj', 'ujf', 'ungroup', 'union', 'upper', 'upsert', 'value', 'var', 'view',
  'views', 'vs', 'wavg', 'within', 'wj', 'wj1', 'wsum', 'xasc', 'xbar', 'xcol', 'xcols',
  'xdesc', 'xexp', 'xgroup', 'xkey', 'xlog', 'xprev', 'xrank',
];

const SUPPORT_UTILITY = [
  '.Q.A', '.Q.Cf', '.Q.D', '.Q.M', '.Q.MAP', '.Q.P', '.Q.PD', '.Q.PV', '.Q.S', '.Q.V',
  '.Q.Xf', '.Q.a', '.Q.addmonths', '.Q.addr', '.Q.bt', '.Q.btoa', '.Q.bv', '.Q.chk', '.Q.cn',
  '.Q.dd', '.Q.def', '.Q.dpft', '.Q.dpfts', '.Q.dsftg', '.Q.en', '.Q.ens', '.Q.f', '.Q.fc',
  '.Q.ff', '.Q.fk', '.Q.fmt', '.Q.fps', '.Q.fs', '.Q.fsn', '.Q.ft', '.Q.fu', '.Q.gc',
  '.Q.hdpf', '.Q.hg', '.Q.host', '.Q.hp', '.Q.id', '.Q.ind', '.Q.j10', '.Q.j12', '.Q.k',
  '.Q.l', '.Q.opt', '.Q.par', '.Q.pd', '.Q.pf', '.Q.pn', '.Q.pt', '.Q.pv', '.Q.qp', '.Q.qt',
  '.Q.res', '.Q.s', '.Q.s1', '.Q.sbt', '.Q.sha1', '.Q.trp', '.Q.ts', '.Q.ty', '.Q.u', '.Q.v',
  '.Q.view', '.Q.vp', '.Q.w', '.Q.x', '.Q.x10', '.Q.x12',
];

const SUPPORT_CALLBACK = [
  '.z.ac', '.z.bm', '.z.exit', '.z.pc', '.z.pd', '.z.pg', '.z.ph', '.z.pi', '.z.po', '.z.pp',
  '.z.pq', '.z.ps', '.z.pw', '.z.ts', '.z.vs', '.z.wc', '.z.wo', '.z.ws',
];

const SUPPORT_INFO = [
  '.z.D', '.z.K', '.z.N', '.z.P', '.z.T', '.z.W', '.z.X', '.z.Z', '.z.a', '.z.b', '.z.c',
  '.z.d', '.z.e', '.z.ex', '.z.ey', '.z.f', '.z.h', '.z.i', '.z.k', '.z.l', '.z.n', '.z.o',
  '.z.p', '.z.pm', '.z.q', '.z.s', '.z.t', '.z.u', '.z.w', '.z.x', '.z.z', '.z.zd',
];

const SUPPORT_HTTP = [
  '.h.HOME', '.h.br', '.h.c0', '.h.c1', '.h.cd', '.h.code', '.h.d', '.h.ed', '.h.edsn',
  '.h.fram', '.h.ha', '.h.hb', '.h.hc', '.h.he', '.h.hn', '.h.hp', '.h.hr', '.h.ht', '.h.hta',
  '.h.htac', '.h.htc', '.h.html', '.h.http', '.h.hu', '.h.hug', '.h.hy', '.h.iso8601', '.h.jx',
  '.h.logo', '.h.nbr', '.h.pre', '.h.sa', '.h.sb', '.h.sc', '.h.td', '.h.text', '.h.tx',
  '.h.ty', '.h.uh', '.h.val', '.h.xd', '.h.xmp', '.h.xs', '.h.xt',
];

const SUPPORT_IO = ['0:', '1:', '2:'];

const SUPPORT_INTERNAL = [
  '-1!', '-2!', '-3!', '-4!', '-5!', '-6!', '-7!', '-8!', '-9!', '-10!', '-11!', '-12!',
  '-13!', '-14!', '-15!', '-16!', '-18!', '-19!', '-20!', '-21!', '-22!', '-23!', '-24!',
  '-25!', '-26!', '-27!', '-29!', '-30!', '-31!', '-33!', '-36!', '-38!', '-120!',
];

// Building blocks of the temporal literals.
const DATE = /[12][0-9]{3}\.(0[1-9]|1[0-2])\.(0[1-9]|[12][0-9]|3[01])/.source;
const time = (digits) =>
  `(([01][0-9]|2[0-3])(:[0-5][0-9](:[0-5][0-9](\\.[0-9]{0,${digits}})?)?)?)?`;

// A symbol: `name, or a file handle `:path/to/file.
const SYMBOL = /`([.0-9A-Za-z_][.0-9:A-Za-z_]*|:[.0-9:A-Za-z_]*(\/[./0-9:A-Za-z_]*)?)?/;

// rule (separator rule)*
const sepBy1 = (separator, rule) => seq(rule, repeat(seq(separator, rule)));

// The statements of a script or a namespace, separated, with an optional final separator.
// A namespace left open («\\d .lib» and never «\\d .») can only be the last of them: it
// runs to the end of the enclosing body, which at script level is the end of the text.
// An empty statement («a;;b») is a zero-width null_statement before its ";".
const body = ($) => choice(
  seq(
    $._statement_or_empty,
    repeat(seq($.separator, $._statement_or_empty)),
    optional(seq($.separator, optional(alias($._open_namespace, $.namespace)))),
  ),
  alias($._open_namespace, $.namespace),
);

// The terms of an expression other than a bracket block.
const terms = ($) => [
  $.iterator,
  $.null,
  $.sql,
  $.dictionary,
  $.assignment,
  $.table,
  $.string,
  $.unary_operator,
  $._constructable_expression,
];

module.exports = grammar({
  name: 'q',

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
    // Zero width, an empty last element directly before the ")" of a list («(a;)»), or an
    // empty dictionary value before ")" or "}" («{x!}»). It is a token of its own so that
    // «()» stays a list without elements.
    $._null_before_paren,
    // A column-0 line of embedded code («k)», «p)», «q)», «s)») with its indented
    // continuation lines.
    $.embedded_code,
    // Zero width, an empty statement directly before its ";" («a;;b», «{[x];x}»),
    // shown as null_statement.
    $._empty_statement,
  ],

  extras: $ => [/[\t\n\v\f\r ]/, $.comment, $.system_statement],

  rules: {
    // An empty text, or one of blanks and comments only, is a script without statements.
    script: $ => optional(body($)),

    _statement: $ => choice(
      $.import_statement,
      $.ctrl_statement,
      $.namespace,
      $.expression_statement,
      $.system_statement,
      $.embedded_code,
    ),

    _statement_or_empty: $ => choice($._statement, $._empty),

    _empty: $ => alias($._empty_statement, $.null_statement),

    separator: $ => choice(';', $._automatic_semicolon),

    import_statement: $ => seq('import', '{', $.path, '}'),

    path: $ => $.string,

    // A final ";" before the "]" is allowed, as before the "}" of a function.
    // The condition is never empty; a statement after it may be («if[c;;x]»).
    ctrl_statement: $ => seq(
      choice('if', 'do', 'while'),
      '[',
      $._statement,
      repeat(seq(';', $._statement_or_empty)),
      optional(';'),
      ']',
    ),

    // Queries. The "," between the expressions of a phase is a literal token
    // of the phase; anywhere else a comma is the join operator.
    sql: $ => prec.right(seq(
      $.select_phase,
      optional($.by_phase),
      $.from_phase,
      optional($.where_phase),
    )),

    // A query nested in a phase keeps the commas and phases that follow it.
    select_phase: $ => prec.right(seq(
      $._sql_reserved_identifier,
      optional(sepBy1(',', $.expression_statement)),
    )),

    by_phase: $ => prec.right(seq('by', sepBy1(',', $.expression_statement))),

    // A query directly after "from" is the phase's own child, not a term.
    from_phase: $ => seq('from', choice(prec(PREC.ITEM, $.sql), $.expression_statement)),

    where_phase: $ => prec.right(seq('where', sepBy1(',', $.expression_statement))),

    _sql_reserved_identifier: $ => choice('exec', 'select', 'update', 'delete'),

    // A «\\d .» closes the innermost open namespace: «\\d .a», «\\d .b», «\\d .» nests a
    // closed .b in an .a left open.
    // A namespace may be empty («\\d .ns» with nothing after it).
    namespace: $ => prec(1, seq(
      $.namespace_start,
      $.global_identifier,
      optional(body($)),
      $.namespace_end,
    )),

    _open_namespace: $ => prec.right(seq($.namespace_start, $.global_identifier, optional(body($)))),

    function_ctrl_expression: $ => seq(
      choice('if', 'do', 'while'),
      '[',
      $._function_expression,
      repeat(seq(';', choice($._function_expression, $._empty))),
      optional(';'),
      ']',
    ),

    // ":x" inside a function body or a call argument; a ":" followed by an
    // expression is a return there, never an operator item.
    return_statement: $ => prec(PREC.ITEM, seq(':', $.expression_statement)),

    // A control form may be followed by the next element without a ";"
    // («{if[a;b]\n  c}»): q ends the control form at its "]".
    _function_expression: $ => choice(
      $.function_ctrl_expression,
      seq($.function_ctrl_expression, $._function_expression),
      $.return_statement,
      $.expression_statement,
    ),

    // The first element of a function body without parameters, where "[" would
    // start them.
    _first_function_expression: $ => choice(
      $.function_ctrl_expression,
      seq($.function_ctrl_expression, $._function_expression),
      $.return_statement,
      alias($._leading_expression, $.expression_statement),
    ),

    // A flat run of terms; right associative so that a nested assignment or
    // dictionary takes every remaining term.
    expression_statement: $ => prec.right(repeat1(choice(...terms($), $.block))),

    // An expression that does not start with a bracket block: the first element of a list
    // (where "([" starts a table) and of a function body (where "{[" starts the parameters).
    _leading_expression: $ => prec.right(seq(
      $._leading_term,
      repeat(choice(...terms($), $.block)),
    )),

    _leading_term: $ => choice(...terms($)),

    // A bracket block: statements whose value is the last («$[c;[a:1;b:2];d]», «[n]_x»).
    // Its places are laid out like call arguments, empty ones included.
    block: $ => seq(
      '[',
      sepBy1(';', choice($.null_statement, $.return_statement, $.expression_statement)),
      ']',
    ),

    // A dictionary mark with nothing after it («x!» in «f[x!]») is a projection; the
    // empty place is a null_statement, or nothing at the end of a statement («p:`a`b!»).
    dictionary: $ => prec.right(PREC.ITEM, seq(
      choice($._identifier, $.list, $.call, $._constant),
      $.bang_operator,
      optional(choice(
        $.expression_statement,
        $.null_statement,
        alias($._null_before_paren, $.null_statement),
      )),
    )),

    assignment: $ => prec.right(PREC.ITEM, seq(
      field('left', choice(
        $._identifier,
        $._support_identifier,
        $.reserved_identifier,
        $.where_reserved_identifier,
        $.call,
      )),
      $.assignment_operator,
      field('right', $.expression_statement),
    )),

    assignment_operator: $ => choice(':', token(choice(/[!#$%&*+,\-.<=>?@^|~]:/, '::'))),

    symbol_list: $ => seq($.constant_symbol, repeat1($.constant_simple_symbol)),

    // Empty places («(a;)», «(;b)», «(a;;b)»: list projections) are null_statements.
    list: $ => choice(
      seq(
        '(',
        optional(seq(
          choice(
            alias($._leading_expression, $.expression_statement),
            $.k_operator,
            $.null_statement,
          ),
          repeat(seq(';', choice(
            $.expression_statement,
            $.k_operator,
            $.null_statement,
            alias($._null_before_paren, $.null_statement),
          ))),
        )),
        ')',
      ),
      prec(PREC.ITEM, seq('(', $.sql, ')')),
      prec(PREC.ITEM, seq('(', $.symbol_list, ')')),
    ),

    k_operator: $ => prec(PREC.K_OPERATOR, seq(
      choice($.bang_operator, $.operator),
      repeat($.iterator),
    )),

    // A ";" may follow the key columns' bracket («([k:`$()]; v:())»).
    table: $ => seq('(', '[', optional($.key_columns), ']', optional(';'), $.columns, ')'),

    key_columns: $ => sepBy1(';', $._column),

    columns: $ => sepBy1(';', $._column),

    // A table column: an assignment, a bare name, or an expression without a name
    // («([] a:1; til 2)»). An assignment or a name alone is the column itself.
    _column: $ => choice(
      prec(PREC.COLUMN, $.assignment),
      prec(PREC.COLUMN, $._identifier),
      prec(PREC.COLUMN, $._support_identifier),
      prec(PREC.COLUMN, $.reserved_identifier),
      prec(PREC.COLUMN, $.where_reserved_identifier),
      $.expression_statement,
    ),

    arguments: $ => sepBy1(';', choice($.null_statement, $.return_statement, $.expression_statement)),

    // A constant, a constant list's last item, a symbol list or a string may be indexed
    // too («"abc"[0]», «1 2 3[i]», «`a`b[0]»).
    call: $ => prec(PREC.CALL, seq(
      choice(
        $._identifier,
        $._support_identifier,
        $.reserved_identifier,
        $.where_reserved_identifier,
        $.bang_operator,
        $.list,
        $.call,
        $.iterator_function,
        $.operator_function,
        $.function_body,
        $._constant,
        $.string,
      ),
      '[',
      optional($.arguments),
      ']',
    )),

    iterator_function: $ => prec(PREC.ITEM, seq(
      choice(
        $._identifier,
        $._support_identifier,
        $.reserved_identifier,
        $.where_reserved_identifier,
        $.list,
        $.call,
        $.operator_function,
        $.function_body,
      ),
      $.iterator,
    )),

    operator_function: $ => prec(PREC.OPERATOR_FUNCTION, $.operator),

    // An empty element («{a;;b}», or «{[x];x}» with a ";" right after the parameters) is a
    // null_statement.
    function_body: $ => seq(
      '{',
      choice(
        seq(
          $._call_signature,
          optional(sepBy1(';', choice($._function_expression, $._empty))),
        ),
        optional(seq(
          $._first_function_expression,
          repeat(seq(';', choice($._function_expression, $._empty))),
        )),
      ),
      optional(';'),
      '}',
    ),

    _call_signature: $ => field('parameters', $.formal_parameters),

    formal_parameters: $ => seq('[', optional(sepBy1(';', $.parameter)), ']'),

    parameter: $ => $.local_identifier,

    // Nothing is skipped inside a string; every line break is a token of its own.
    string: $ => seq(
      '"',
      repeat(choice(
        token.immediate(choice(/\r?\n/, /[^\x00\n"\\]+/)),
        $._escape_sequence,
        $._string_content_guard,
      )),
      '"',
    ),

    _escape_sequence: $ => token.immediate(/\\(["\\nrt|]|[0-7]{1,3})/),

    support_json: $ => choice('.j.j', '.j.k', '.j.jd'),

    reserved_identifier: $ => choice(...KEYWORDS),

    // "where" outside a query: a pattern token, so that the literal "where"
    // of a where phase (a string) wins wherever a phase may start, while this
    // token, declared before `local_identifier`, wins over the identifier.
    where_reserved_identifier: $ => /where/,

    bang_operator: $ => '!',

    null: $ => '::',

    // The word lists come before the identifier patterns: on equal length
    // the earlier token wins.
    support_utility: $ => token(choice(...SUPPORT_UTILITY)),
    support_callback: $ => token(choice(...SUPPORT_CALLBACK)),
    support_info: $ => token(choice(...SUPPORT_INFO)),
    support_http: $ => token(choice(...SUPPORT_HTTP)),
    support_io: $ => token(choice(...SUPPORT_IO)),
    support_internal: $ => token(choice(...SUPPORT_INTERNAL)),

    local_identifier: $ => /[A-Za-z][A-Za-z0-9_]*/,

    global_identifier: $ => choice(
      $._global_identifier_start_with_dot,
      $._global_identifier_start_without_dot,
    ),

    _global_identifier_start_with_dot: $ => /\.[A-Za-z](\.?[A-Za-z0-9_])*/,

    _global_identifier_start_without_dot: $ => /[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z0-9_]+)+/,

    _identifier: $ => choice($.local_identifier, $.global_identifier),

    _support_identifier: $ => choice(
      $.support_utility,
      $.support_callback,
      $.support_info,
      $.support_http,
      $.support_io,
      $.support_internal,
      $.support_json,
    ),

    // An operator directly followed by a separate ":" token.
    unary_operator: $ => prec(PREC.ITEM, seq($.operator, ':')),

    // Declared before `iterator` so that a lone "'" is an operator wherever
    // an operator is acceptable.
    operator: $ => choice(':', token(choice(/[#$%&'*+,\-.<=>?@^_|~]/, '<=', '>=', '<>'))),

    iterator: $ => /['/\\]:?/,

    _constant: $ => choice(
      $.constant_symbol,
      $.symbol_list,
      $.constant_boolean,
      $.constant_byte,
      $.constant_null_guid,
      $.constant_date,
      $.constant_month,
      $.constant_time,
      $.constant_timespan,
      $.constant_timestamp,
      $.constant_datetime,
      $.constant_decimal,
    ),

    _constructable_expression: $ => choice(
      $._identifier,
      $._support_identifier,
      $.reserved_identifier,
      $.where_reserved_identifier,
      $.bang_operator,
      $._constant,
      $.list,
      $.call,
      $.iterator_function,
      $.function_body,
      $.operator,
    ),

    constant_boolean: $ => /[01]+b/,

    // A byte after "-" is one literal, as a negative number is: «x-0x0b» is «x» and «-0x0b».
    constant_byte: $ => /-?0x[0-9A-Fa-f]+/,

    constant_null_guid: $ => '0Ng',

    constant_symbol: $ => SYMBOL,

    // Only directly after a symbol: "`a`b" is one symbol list, "`a `b" two symbols.
    constant_simple_symbol: $ => token.immediate(SYMBOL),

    // A number or an infinity directly followed by the letter of a temporal type is one literal
    // of that type («0p», «0wp», «2m»), and so is a time followed by its letter («00:10:00t»).
    constant_date: $ => choice(new RegExp(DATE), '0Nd', /-?0Wd/, /-?[0-9]+d/, /-?0wd/),

    constant_month: $ => choice(/[12][0-9]{3}\.(0[1-9]|1[0-2])m/, '0Nm', /-?0Wm/, /-?[0-9]+m/, /-?0wm/),

    constant_time: $ => choice(
      /-?([01][0-9]|2[0-4]):[0-5][0-9](:[0-5][0-9](\.[0-9]{0,3})?)?[tuv]?/,
      /0N[tuv]/,
      /-?0W[tuv]/,
      /-?[0-9]+[tuv]/,
      /-?0w[tuv]/,
    ),

    constant_timespan: $ => choice(
      new RegExp(`-?[0-9]+D${time(9)}n?`),
      '0Nn',
      /-?0Wn/,
      /-?([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9](\.[0-9]{0,9})?)?n/,
      /-?0wn/,
    ),

    constant_timestamp: $ => choice(
      new RegExp(`${DATE}(p|D${time(9)}p?)`), '0Np', /-?0Wp/, /-?[0-9]+p/, /-?0wp/,
    ),

    constant_datetime: $ => choice(
      new RegExp(`${DATE}(z|T${time(3)}z?)`), '0Nz', /-?0wz/, /-?[0-9]+z/, /-?0Wz/,
    ),

    constant_decimal: $ => choice(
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
