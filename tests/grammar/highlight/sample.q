/ Every token kind of the q grammar, for the highlight query tests.
\l common.q
import {"lib/util.q"}
\d .trade
vwap:{[p;v] (p wsum v)%sum v}
avgs2:{x+y*2}
\d .
trades:([] sym:`a`b`c; px:1 2 3f; qty:100 200 300)
keyed:([sym:`a`b] px:1.5 2.5)
r:select vwap:.trade.vwap[px;qty], n:count i by sym from trades where px>1, qty<300
exec px from trades
update px:px*2 from `trades
delete from trades where sym=`a
d:`a`b!(1b;0x0f)
n:(::;0Ng;0Nd;0Nm;0Nn;0Np;0Nz;2024.01.02;2024.01m;12:30:00.000;0D01:00:00;2024.01.02D10:00:00;2024.01.02T10:00:00.000)
h:`:data/file.txt
s:"say \"hi\"\n"
f:{[a;b] if[a>b;:a]; do[2;b+:1]; while[b>0;b-:1]; b}
if[1b;show 1]
do[1;show 2]
while[0b;show 3]
g:.Q.en[`:db;trades]
.z.pg:{[q] value q}
t:.z.p
html:.h.br
w:-1!`:f
j:(.j.j d;.j.k "{}";.j.jd (d;()!()))
raw:0: `:f
m:x where x>0
k:f/:[1 2;3 4]
e:neg each til 3
u:-:v
v:f[;1]
x:1 / trailing comment
k)w:{+/x}
b:$[1b;[a:1;a+1];0]
