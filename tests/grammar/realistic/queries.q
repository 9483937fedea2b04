/ qsql in several shapes
t:([] sym:`a`b`a`c; px:1 2 3 4f; sz:100 200 300 400)
a:select sum sz, vwap:sz wavg px by sym from t
b:exec distinct sym from t where px>1
c:update px:px*2 from t where sym=`a
d:delete from t where sz<200
e:select[2] from t
f:select[>px] from t
g:select from t where ([] a:1 2) ~ ([] a:1 2)
