/ an order state machine with nested conditionals
\d .oms
states:`new`partial`filled`cancelled`rejected
next1:{[s;e]
  $[s=`new;
      $[e=`fill;      [`filled];
        e=`partial;   [`partial];
        e=`cancel;    [`cancelled];
        [`rejected]];
    s=`partial;
      $[e=`fill;[`filled];e=`cancel;[`cancelled];[s]];
    [s]]}
apply:{[o;e] o[`state]:next1[o`state;e]; o}
orders:([id:`long$()] sym:`symbol$(); qty:`long$(); state:`symbol$())
new:{[i;s;q] `.oms.orders upsert (i;s;q;`new)}
