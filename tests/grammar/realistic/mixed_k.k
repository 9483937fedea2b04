/ system commands and comments in k
\l init.k
x:!10
y:x*x   / squares
/
a block comment
spanning lines
\
s:+/y
avg2:{(+/x)%#x}
