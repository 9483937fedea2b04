/ A scheduler in the style of real libraries: timers, time arithmetic and decay weights.
\d .clock

/ @desc Next roll time a minute before the given time.
/ @param nextroll {timestamp} when the log rolls
prev:{[nextroll] nextroll-00:01+0D00:00:00.000000001}

/ @desc Timers due in the last minute, oldest first.
due:{[t] select from t where at within (.z.p-0D00:01;.z.p)}

/ @desc Gaussian weight of a distance.
weight:{[x] exp[-.5*x*x]%sqrt 2*3.141592653589793}

/ @desc Polynomial tail of the normal distribution.
tail:{[t] t*-.356563782+t*1.781477937}

lasttime:0p^exec last at from timers;
horizon:0wp;
cutoff:00:10:00t;
window:1D-00:00:01;
mask:{[x] x[2]-0x0b};
shift:{[x;y] (x-1;x -1;x-.5;x -.5;y- .5)};

\d .
