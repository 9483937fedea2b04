/ Projections with empty places, dangling dictionary marks and indexed literals.
addto:(+;)
pair:(;`default)
triple:(1;;3)
mk:(`a`b!)
f:{[d;k;v] d,k!v}
g:f[;`x;]
keys0:`sym`time`price[0]
first3:"abcdef"[til 3]
mask:101b[1]
types:11 10h[1]
vals:1 2 3[0 2]
upd:.[;();:;]
h:$[count keys0;x!;y]
