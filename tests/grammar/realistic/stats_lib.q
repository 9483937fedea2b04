/ Descriptive statistics over numeric vectors and tables.
/ Loaded with \l; the namespace stays open to the end of the file.
\d .stats

/ weighted mean, ignoring nulls in either argument
wmean:{[w;x] m:not null[w]|null x; (w where m) wavg x where m}

/ z-score of each item
zscore:{[x] (x-avg x)%dev x}

/ percentile by linear interpolation
pctile:{[p;x]
  x:asc x where not null x;
  n:count x;
  if[0=n; :0n];
  i:p*n-1;
  lo:floor i;
  hi:ceiling i;
  x[lo]+(i-lo)*x[hi]-x[lo]
  }

/ summary table of every numeric column
describe:{[t]
  c:exec c from meta t where t in "hijefpnt";
  flip `stat`value!(`count`mean`std`min`max;
    {(count x;avg x;dev x;min x;max x)} each t c)
  }

rolling:{[f;n;x] f each {1_x,y}\[n#0n;x]}

corr:{[x;y] cor[x;y]}
