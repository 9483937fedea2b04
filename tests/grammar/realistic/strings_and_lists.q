/ strings and lists indexed directly
ch:"hello world"[0 4]
up:upper "abc"[1]
nums:(1 2 3;4 5 6)[1;2]
syms:`one`two`three[2]
g:"0123456789abcdef"[16 vs 255]
sl:(`a;`b;)
gaps:(1;;;4)
mixed:("ab";1;`c)[0]
