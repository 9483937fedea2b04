\d .a
x:1
f:{x+y}
\d .b
y:2
g:{x*y}
\d .
r:.a.f[.a.x;.b.y]
