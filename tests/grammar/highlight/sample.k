/ Every token kind of the k grammar, for the highlight query tests.
\l common.k
\d .trade
vwap:{[p;v] (+/p*v)%+/v}
\d .
t:([] s:`a`b`c; p:1 2 3.0)
kt:([s:`a`b] p:1 2)
r:select n:count p by s from t where p>1, s=`a
update p:p*2 from `t
delete from t where s=`b
d:`a`b!(1b;0)
dt:(2024.01.02;12:30:00.000;2024.01.02T10:00:00.000;0Nd;0Nz)
h:`:data/file.txt
str:"say \"hi\"\n"
f:{[a;b] :a+b}
g:{x+y}
c:`csv
z:.z.d
io:0: `:f
m:sqr dot bar 2
u:-:1
e:f\x
v:f[;1]
x:1 / trailing comment
n:(::)
q)y:1
