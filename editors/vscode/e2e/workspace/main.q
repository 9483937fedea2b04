/ Prices and their statistics, from lib/stats.q.
prices:1 2 3 4f;
m:.stats.mean prices;
n:count prices;
r:{[x] x+nowhere} n;
