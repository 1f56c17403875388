#!/usr/bin/env bash
# Peer (c): the ranking as the shortest pipeline a user would write, with
# mawk. The pipeline below is kept exactly as it is timed; its output lines
# are "n TAB cr TAB perc_yr TAB rpy TAB perc_all" (cr lower case, full width
# without trailing blanks, shares rounded by printf).
# usage: rank_mawk.sh CR.DBF FIRST_YEAR LAST_YEAR > result.txt
# Assumes CR is the first field and RPY the second, as gen_cr writes them.
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/dbf_layout.sh"
dbf_layout "$1"
hl=$DBF_HEADER rl=$DBF_RECLEN n=$DBF_COUNT w=${DBF_LEN[CR]} rw=${DBF_LEN[RPY]}
FIRST=$2 LAST=$3
tail -c +$((hl + 1)) "$1" | head -c $((n * rl)) | fold -b -w "$rl" |
LC_ALL=C mawk -v b="$FIRST" -v e="$LAST" -v w="$w" -v rw="$rw" '{
  rpy = substr($0, w + 2, rw) + 0
  if (rpy < b || rpy > e) next
  k = toupper(substr($0, 2, w))
  if (!(k in c)) y[k] = rpy
  c[k]++; tot++
} END {
  for (k in c) ys[y[k]] += c[k]
  for (k in c) { t = tolower(k); sub(/ +$/, "", t); printf "%d\t%s\t%.2f\t%d\t%.2f\n", c[k], t, c[k] * 100 / ys[y[k]], y[k], c[k] * 100 / tot }
}' | LC_ALL=C sort -t "$(printf '\t')" -k1,1nr -k2,2
