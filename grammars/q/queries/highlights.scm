; Highlights for q.
;
; When several patterns capture the same node, the last one wins (Neovim, Helix and the tree-sitter
; CLI agree on this); when a node and its child are both captured, the child wins. General
; patterns therefore come first and the specific ones that refine them follow.
;
; Parameter uses inside a function body take the colour of their declaration through
; locals.scm (CLI, Helix); Neovim colours them through the server's semantic tokens.

; Lines handled outside the expression grammar: system commands and namespace switches.
(system_statement) @keyword.directive

; A line of embedded code ("k)", "p)", ...) is opaque, like a system command.
(embedded_code) @keyword.directive

[
  (namespace_start)
  (namespace_end)
] @keyword.directive

"import" @keyword.import

[
  "if"
  "do"
  "while"
] @keyword.control

; A leading ":" in a function body returns.
(return_statement
  ":" @keyword.return)

[
  "select"
  "exec"
  "update"
  "delete"
  "by"
  "from"
  "where"
] @keyword

; Built-in words (the keyword tokens are children of reserved_identifier) and the system
; namespaces .Q, .h, .j, .z and the numbered system functions.
[
  (reserved_identifier)
  (where_reserved_identifier)
  (support_utility)
  (support_callback)
  (support_http)
  (support_io)
  (support_internal)
  (support_json)
] @function.builtin

; .z.p, .z.h, ...: values the process provides.
(support_info) @constant.builtin

; "::" is the generic null; 0Ng the null guid.
[
  (null)
  (constant_null_guid)
] @constant.builtin

(constant_boolean) @constant.builtin.boolean

; The escape sequences inside a string are hidden tokens, so the whole literal is one capture.
(string) @string

[
  (constant_symbol)
  (constant_simple_symbol)
] @string.special.symbol

[
  (constant_decimal)
  (constant_byte)
  (constant_date)
  (constant_month)
  (constant_time)
  (constant_timespan)
  (constant_timestamp)
  (constant_datetime)
] @number

[
  (operator)
  (bang_operator)
  (iterator)
  (assignment_operator)
] @operator

(unary_operator
  ":" @operator)

[
  "("
  ")"
  "["
  "]"
  "{"
  "}"
] @punctuation.bracket

[
  ";"
  ","
] @punctuation.delimiter

(comment) @comment

; Names: general first, then the refinements.
(local_identifier) @variable

(global_identifier) @variable

; The implicit arguments of a function without a parameter list. A query cannot see how deep a
; name sits inside a function body, so x, y and z take this colour wherever they are not
; declared parameters, bound to a function or applied.
((local_identifier) @variable.builtin
  (#any-of? @variable.builtin "x" "y" "z"))

; A name applied with brackets, and a name bound to a function literal.
(call
  .
  [
    (local_identifier)
    (global_identifier)
  ] @function.call)

(assignment
  left: [
    (local_identifier)
    (global_identifier)
  ] @function
  right: (expression_statement
    .
    (function_body)
    .))

; Namespace names.
(namespace
  (global_identifier) @module)

; Declared parameters.
(parameter
  (local_identifier) @variable.parameter)
