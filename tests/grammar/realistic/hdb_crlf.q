/ historical database loader (CR LF)
\d .hdb
root:`:/data/hdb
load1:{[d]
	system "l ",1_string root;
	$[d in date;
		[r:select from trade where date=d;
		 r];
		[.log.warn "no partition"; ()]]}

dates:{[] $[`date in key `.;date;`date$()]}
