/ http and json handlers
.z.ph:{[x]
  r:@[.j.j value@;x 0;{.j.j enlist[`error]!enlist x}];
  .h.hy[`json;r]}
.z.pp:{[x] .h.hy[`json;.j.j (.j.k x 0)`query]}
tojson:{[t] .j.j $[98h=type t;t;0!t]}
parse1:{[s] @[.j.k;s;{()!()}]}
