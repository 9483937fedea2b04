/ table schemas of a tick system
trade:([] time:`timespan$(); sym:`g#`symbol$(); price:`float$(); size:`long$(); cond:())
quote:([] time:`timespan$(); sym:`g#`symbol$(); bid:`float$(); ask:`float$(); bsize:`long$(); asize:`long$())
ohlc:([sym:`symbol$()] open:`float$(); high:`float$(); low:`float$(); close:`float$())
.schema.cols:{[t] cols value t}
.schema.types:{[t] exec t from meta t}
