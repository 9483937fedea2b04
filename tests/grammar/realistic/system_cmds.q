/ system commands, some with continuation lines
\c 25 200
\p 5010
\l lib/util.q
\t do[1000;
  sum til 1000]
\ts:100 x:til 1000000
  
x:1
\d .cfg
port:5010
host:`localhost
