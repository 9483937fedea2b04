/ control forms with trailing semicolons and continuation lines
retry:{[f;n]
  i:0;
  while[i<n;
    r:@[f;::;{(`err;x)}];
    if[not `err~first r; :r];
    i+:1;
    ];
  '"failed after ",string n}

loop:{do[3;show x;];x}

check:{[x]
  if[null x;'`null]
  if[x<0;:neg x]
  x}

if[not `trade in tables`.;trade:([] time:`timespan$(); sym:`$(); price:`float$())]
