/ Statistics helpers shared by the scripts of this workspace.
.stats.mean:{[xs] (sum xs)%count xs}
.stats.scale:{[v;factor] v*factor}
