\l ../lib/feed.q
\l lib/util.q
\l lib/missing.q
system "l lib/util.q"
system "l ",string `dynamic
h:.feed.open["localhost";5010]
merged:join["a";"b"]
\d .app
pair:{x,y}
third:{z}
host:"tick"
conn:.feed.open[host;5010]
own:{[join] join[1;2]}
fixed:ssr["a-b";"-";"_"]
\d .
