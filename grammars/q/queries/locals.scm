; Scopes for q. A function body is a scope of its own: q functions see their parameters and
; locals and the globals, never the locals of an enclosing function.
((function_body) @local.scope
  (#set! local.scope-inherits false))

(parameter
  (local_identifier) @local.definition)

(local_identifier) @local.reference
