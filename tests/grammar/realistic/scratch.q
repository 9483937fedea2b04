/ interactive scratch file: mixed idioms
a:til 10
b:a where 0=a mod 2
c:(a;b;)
d:(;a)
e:(a!b)[2]
f:{[x] x!}
g:`a`b`c[1]
h:"xyz"[0 2]
i:10 20 30[1]
j:$[count a;[k:first a;k];0N]
\
everything below the lone backslash is a comment
x:((((
