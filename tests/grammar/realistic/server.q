/ message handlers of a small server
\p 5001

.z.pg:{[x] @[value;x;{(`error;x)}]}
.z.ps:{[x] @[value;x;{-2 "async error: ",x}]}
.z.po:{[h] conns,:h}
.z.pc:{[h] conns::conns except h}
conns:`int$()

.z.ts:{[t]
  if[count conns;
    (neg conns)@\:(`heartbeat;t);
    ];
  }
\t 1000
