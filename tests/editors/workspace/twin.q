total:{[a;b] a+b};
s:"é"; d:`a`b!(1;2;3);
n:count 1 2 3;
