/ queries in k
t:([] s:`a`b`c; p:1 2 3)
a:select sum p by s from t
b:update p:p*2 from t where s=`a
c:delete from t where p>2
n:count t
m:max t`p
