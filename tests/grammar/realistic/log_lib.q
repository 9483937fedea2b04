/ logging library; the namespace is left open
\d .log

lvl:`debug`info`warn`error!til 4
cur:lvl`info

fmt:{[l;m] " " sv (string .z.p;upper string l;$[10h=type m;m;.Q.s1 m])}

out:{[l;m] if[lvl[l]>=cur; -1 fmt[l;m]];}

debug:out[`debug]
info:out[`info]
warn:out[`warn]
error:{[m] out[`error;m]; 'm}

setlevel:{[l] if[not l in key lvl; '"unknown level"]; cur::lvl l}
