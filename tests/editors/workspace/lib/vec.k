dot2:{[a;b] +/a*b}
