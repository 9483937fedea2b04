/ Market data library: loading, cleaning, bars and reporting, written the way q libraries usually
/ are, inside namespace blocks.
\d .md

/ column types of the trade and quote tables
tradeCols:`time`sym`price`size`exchange`condition`seq
tradeTypes:"PSFJCCJ"
quoteCols:`time`sym`bid`ask`bsize`asize`exchange
cfg:`bucket`maxGap`minSize`venues!(5;00:00:30;100;`XNAS`XNYS`ARCX`BATS`EDGX)

/ load a csv of trades from a path, keeping only known symbols
load:{[path;syms]
  t:(tradeTypes;enlist ",") 0: hsym path;
  t:select from t where sym in syms,size>=cfg`minSize;
  `time xasc t
  }

clean:{[t] delete from t where null price, price<=0}
dedupe:{[t] select by sym,seq from t}

/ bars with open, high, low, close, volume and a trade count per bucket of n minutes
bars:{[t;n]
  select open:first price,high:max price,low:min price,close:last price,volume:sum size,trades:count i by sym,bucket:n xbar time.minute from t
  }

vwap:{[t;n] select vwap:size wavg price,volume:sum size by sym,bucket:n xbar time.minute from t where size>0}

gaps:{[t]
  g:update gap:time-prev time by sym from t;
  select from g where gap>cfg`maxGap
  }

\d .

\d .stats
mean:{(sum x)%count x}
var:{(sum x*x)%count x}
zscore:{[x] (x-mean x)%sqrt var x-mean x}
ewma:{[a;x] {[a;p;c] (a*c)+(1-a)*p}[a]\[x]}
corr:{[x;y] (avg[x*y]-avg[x]*avg y)%sqrt var[x]*var y}
quantile:{[q;x] x iasc[x] floor q*-1+count x}
summary:{[x] `n`mean`sd`min`max`median!(count x;mean x;sqrt var x;min x;max x;quantile[0.5;x])}
bucketize:{[edges;x] $[0=count edges;count[x]#0;x<first edges;0;x>last edges;count edges;edges bin x]}
\d .

\d .report
header:("Symbol";"Open";"High";"Low";"Close";"Volume";"Trades";"VWAP";"Return";"Spread (bps)";"Notes")
fmt:{[x] $[-9h=type x;.Q.f[2;x];-7h=type x;string x;-11h=type x;string x;10h=type x;x;.Q.s1 x]}
row:{[d] "|"sv fmt each d`sym`open`high`low`close`volume`trades`vwap`ret`spread}
render:{[t]
  lines:enlist "|"sv header;
  lines,:row each 0!t;
  / a blank line at the end
  lines,enlist ""
  }
summaryTable:([sym:`AAPL`MSFT`GOOG] open:189.5 410.25 140.1; close:190.75 412.5 141.3; volume:1200000 900000 750000)
levels:((1;22;333);(4444;5;66);(7;888;9999))
send:{[h;t] if[not h in .z.W;'`closed]; neg[h](`.report.recv;render t); h[]}
\d .

/ run a full day through the library
run:{[path]
  t:.md.clean .md.dedupe .md.load[path;`AAPL`MSFT`GOOG`AMZN];
  b:.md.bars[t;.md.cfg`bucket];
  .report.render b
  }
