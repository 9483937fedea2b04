/ tick-style real-time subscriber written on another system
/ (CR LF line ends and tabs)
\l tick/u.q

upd:{[t;x]
	t insert x;
	if[count[value t]>100000;
		save1 t;
		];
	}

save1:{[t]	/ flush a table
	.Q.dpft[`:db;.z.d;`sym;t];
	@[`.;t;0#]}

.u.x:.z.x,(count .z.x)_(":5010";":5012")	

\d .rdb
subscribe:{(hopen `$":",.u.x 0)"(.u.sub[`;`])"}
conn:0N
\d .

end:{[d] t:tables`.;t@:where `g=attr each t@\:`sym;}	
