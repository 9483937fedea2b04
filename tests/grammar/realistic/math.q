/ numeric helpers with continuation lines and comments
fib:{[n]
  / iterative Fibonacci
  n{x,sum -2#x}/0 1}

gcd:{[a;b] $[b=0;a;.z.s[b;a mod b]]}

prime:{[n]
  if[n<2;:0b];
  not any 0=n mod 2_til 1+floor sqrt n}

ema2:{[a;x] {[a;p;c] (a*c)+(1-a)*p}[a]\[x]}

cumprod:prds
avgs2:{sums[x]%1+til count x}
