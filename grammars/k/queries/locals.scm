; Scopes for k. A function body is a scope of its own: k functions see their parameters and
; locals and the globals, never the locals of an enclosing function.
((function_body) @local.scope
  (#set! local.scope-inherits false))

; @local.definition is the tree-sitter CLI's name, @local.definition.<highlight> Helix's.
(parameter
  (local_identifier) @local.definition @local.definition.variable.parameter)

(local_identifier) @local.reference
