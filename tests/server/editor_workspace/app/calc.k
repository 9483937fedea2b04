/ k helpers
\l ../lib/util.q
\d .calc
add:{[a;b]
  a+b}
sq:{x*x}
r:add[1;
  2]
\d .
