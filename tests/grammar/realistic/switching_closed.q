/ namespaces switched, then the root is restored
\d .cache
store:()!()
put:{[k;v] store[k]:v}
get1:{[k] store k}
\d .util
trim2:{x where not x=" "}
\d .
main:{.cache.put[`a;1]; .util.trim2 " x "}
