/ Multi-line conditionals with bracket blocks.
classify:{[x]
  $[x<0;
    [s:`negative; m:neg x];
    x=0;
    [s:`zero; m:0];
    [s:`positive; m:x]];
  (s;m)
  }

route:{[msg]
  $[`trade=msg`typ;
      [.log.info "trade ",string msg`sym;
       upsert[`trade;msg`data]];
    `quote=msg`typ;
      [upsert[`quote;msg`data];
       ];
    [.log.warn "unknown message type";
     :0b]];
  1b
  }

clip:{[lo;hi;x] $[x<lo;lo;x>hi;hi;x]}

nested:{$[x;[$[y;[a:1;b:2];[a:3;b:4]]; a+b];0]}
