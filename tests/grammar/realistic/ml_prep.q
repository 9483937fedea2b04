/ preprocessing utilities in the style of a machine-learning library
\d .ml

/ drop constant columns
dropconstant:{[t]
  c:where 1<count each distinct each flip t;
  $[98h=type t;c#t;'"table expected"]}

/ min-max scaling with a guard for zero range
minmax:{[x]
  r:max[x]-mn:min x;
  $[0=r;
    [x:0f*x; x];
    [(x-mn)%r]]}

/ one-hot encoding of a symbol column
onehot:{[t;c]
  v:distinct t c;
  d:v!{x=y}[t c] each v;
  (c _ t),'flip (`$string[c],/:"_",/:string v)!value d}

/ train/test split by proportion
split:{[x;y;p]
  n:count x;
  i:neg[n]?n;
  k:floor p*n;
  `xtrain`ytrain`xtest`ytest!(x i k _ til n;y i k _ til n;x i til k;y i til k)}

infreplace:{[x] @[x;where x=0w;:;max x where not x=0w]}
