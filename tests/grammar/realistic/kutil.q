/ helpers written in k inside a q file, then used from q
k)nul:{$[@x;^x;^x]}
k)cmp:{[x;y]
  $[x<y;-1;x>y;1;0]}
k)flat:{,/x}
safe:{[f;x] @[f;x;{`error}]}
r1:nul 0N 1 2
r2:cmp[1;2]
r3:flat (1 2;3 4)
