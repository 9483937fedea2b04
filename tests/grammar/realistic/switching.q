/ several namespaces in one file, switched without closing
\d .db
path:`:/data/hdb
open:{[] h::hopen path}

\d .rt
tables:`trade`quote
clear:{[] {delete from x} each tables;}

\d .api
query:{[t;s] select from t where sym in s}
last1:{[t] select by sym from t}
