/ feed handler with tabs
\d .feed

syms:`AAPL`MSFT`GOOG	/ tickers
px:100 250 1500f	

batch:{[n]
	s:n?syms;
	p:px[syms?s]*1+0.01*-0.5+n?1f;
	([] sym:s; price:p; size:100*1+n?10)}

timer:{[]
	if[not null h;
		neg[h](".u.upd";`trade;value flip batch 10)];
	}

h:0N
