; Highlights for k.
;
; When several patterns capture the same node, the last one wins (Neovim, Helix and the tree-sitter
; CLI agree on this); when a node and its child are both captured, the child wins. General
; patterns therefore come first and the specific ones that refine them follow.
;
; Parameter uses inside a function body take the colour of their declaration through
; locals.scm (CLI, Helix); Neovim colours them through the server's semantic tokens.

; System commands and namespace switches.
(system_statement) @keyword.directive

; A line of embedded code ("k)", "p)", ...) is opaque, like a system command.
(embedded_code) @keyword.directive

[
  (namespace_start)
  (namespace_end)
] @keyword.directive

; "::" is the generic null.
(null) @constant.builtin

; A leading ":" in a function body returns.
(return_statement
  ":" @keyword.return)

[
  "select"
  "update"
  "delete"
  "by"
  "from"
  "where"
] @keyword

; Built-in words (the keyword tokens are children of reserved_identifier), the backtick
; conversion functions and the numbered i/o functions.
[
  (reserved_identifier)
  (support_function)
  (support_io)
] @function.builtin

; .z.d, .z.t, ...: values the process provides.
(support_constant) @constant.builtin

(constant_boolean) @constant.builtin.boolean

; The escape sequences inside a string are hidden tokens, so the whole literal is one capture.
(string) @string

[
  (constant_symbol)
  (constant_simple_symbol)
] @string.special.symbol

[
  (constant_decimal)
  (constant_date)
  (constant_time)
  (constant_datetime)
] @number

; "!" is the dictionary mark directly after a key, an operator elsewhere.
[
  (operator)
  (iterator)
  (assignment_operator)
  "!"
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

; The implicit arguments of a function without a parameter list (see the q queries: a query
; cannot tell how deep a name sits inside a function body).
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
