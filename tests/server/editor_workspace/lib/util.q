/ helpers shared by every process
join:{[a;b] a,b}
