/ bracket blocks and projections in k
f:{[x] [a:x+1;a*2]}
g:{[x;y] $[x>y;[d:x-y;d];[d:y-x;-d]]}
h:{[n] [n]#!10}
p:@[;0;:;1]
q:(+;-;*)[1]
