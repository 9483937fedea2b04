prices:1 2 3 4f;
m:.stats.mean prices;
s:.stats.scale[prices;2];
