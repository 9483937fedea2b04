/ Feed handler library: connections, subscriptions and the tick tables.
/ Load with \l lib/feed.q before starting the handler.
\d .feed
/
  Opens a connection to a tickerplant.
  host: the host name, port: the port number.
\
open:{[host;port]
  h:@[hopen;`$":",host,":",string port;{0Ni}];
  if[null h;
    '"cannot reach ",host];
  h}
quote:([]
  time:`timespan$();
  sym:`symbol$();
  bid:`float$();
  ask:`float$())
limits:`bid`ask!(0f;
  1e9)
/ the best quote per symbol
best:{[t]
  select last bid, last ask by sym from t
    where bid>0}
connect:{open[x;5010]}
side:{$[x>0;
  `buy;
  `sell]}
\d .feed.util
retry:{[f;n]
  i:0;
  while[i<n;
    i+:1];
  f[]}
\d .
