/ A q file with k and Python lines.
k)wsum2:{+/x*y}
k)fill:{$[0h>@x;$[^x;y;x];@[x;&^x;:;y]]}
p)import numpy as np
p)def norm(v):
    return np.linalg.norm(v)
q)scaled:til 10
x:wsum2[1 2 3;4 5 6]
s)select count(*) from trade
y:fill[0N 1 0N;0]
