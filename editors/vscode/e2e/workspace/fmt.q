g:{[a]
 b:a*2;
 c:b+1;
 b+c}
