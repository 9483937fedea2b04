/ a small test harness
\d .test
results:([] name:`symbol$(); ok:`boolean$())
run:{[n;f]
  r:@[f;::;{0b}];
  `.test.results insert (n;r);
  r}
assert:{[c;m] if[not c; '"assertion failed: ",m]; 1b}
run[`add;{2=1+1}]
run[`strings;{"ab"~"a","b"}]
run[`lists;{(1;;3)~(1;::;3)}]
report:{[] select n:count i, passed:sum ok from results}
