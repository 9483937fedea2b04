\d .ml
accuracy:{[pred;true] avg pred=true}
precision:{[pred;true;c] sum[(pred=c)&true=c]%sum pred=c}
recall:{[pred;true;c] sum[(pred=c)&true=c]%sum true=c}
f1:{[pred;true;c]
  p:precision[pred;true;c];
  r:recall[pred;true;c];
  $[0=p+r;0f;2*p*r%p+r]}
confmat:{[pred;true]
  c:asc distinct pred,true;
  c!{[p;t;c] sum each (p=c)&\:t=/:c}[pred;true;c] each c}
mse:{[pred;true] avg d*d:pred-true}
rmse:{[pred;true] sqrt mse[pred;true]}
