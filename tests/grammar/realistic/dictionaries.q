/ dictionaries, projections of "!" and keyed lookups
d:`a`b`c!1 2 3
e:(`x;`y)!(10;20)
mkdict:`k!
keyer:{x!}
pairs:{[k;v] $[count k;k!v;()!()]}
lookup:d[`a`c]
inv:value[d]!key d
merge:{[a;b] a,b}[d;`d`e!4 5]
nested:`cfg`limits!(`port`host!(5010;`localhost);`lo`hi!0 100)
