/ matrix helpers in k
mm:{+/x*\:y}
tr:{+x}
id:{[n] (n#0)@[;;:;1]'!n}
dg:{x@'!#x}
sc:{[a;m] a*m}
m:(1 2;3 4)
r:mm[m;m]
d:dg m
m[0;1]:9
