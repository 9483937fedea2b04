/ tables with unnamed columns and keyed tables
t:([] sym:`a`b`c; 1 2 3; til 3)
k:([sym:`a`b] px:1.5 2.5)
u:([] a:1 2; b:`x`y; a+1)
agg:select n:count i, avg price by sym from trade where date=last date
w:select from t where sym in `a`b, i<2
