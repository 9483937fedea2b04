/ utilities kept in an open namespace
\d .u
rev:{|x}
cnt:{#x}
uniq:{?x}
sumsq:{+/x*x}
clamp:{[lo;hi;x] lo|hi&x}
pick:{[c;a;b] $[c;[t:a;t+1];[t:b;t-1]]}
firstn:{[n;x] n#x}
