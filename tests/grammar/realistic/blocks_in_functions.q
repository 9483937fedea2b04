/ blocks as values and as statements inside functions
norm:{[x] [s:sum x; x%s]}
pick:{[c;a;b] r:$[c;[t:a*2;t+1];[t:b*2;t-1]]; r}
guard:{[x]
  $[null x;
    [:0n];
    ];
  x*2}
upto:{[n] [n]#til 10}
firstn:{[n;x] n sublist x}
