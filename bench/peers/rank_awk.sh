#!/usr/bin/env bash
# Peer (a): the ranking done with coreutils and gawk.
# usage: rank_awk.sh CR.DBF FIRST_YEAR LAST_YEAR > result.txt
# Writes one line per reference, most frequent first:
#   cr (lower case, first 160 characters) TAB n TAB perc_yr TAB rpy TAB perc_all
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/dbf_layout.sh"
dbf_layout "$1"
dbf_lines "$1" | gawk -v co="${DBF_OFF[CR]}" -v cw="${DBF_LEN[CR]}" \
    -v yo="${DBF_OFF[RPY]}" -v yw="${DBF_LEN[RPY]}" -v b="$2" -v e="$3" '
  {
    y = substr($0, yo, yw) + 0
    if (y < b || y > e) next
    k = toupper(substr($0, co, cw))
    sub(/ +$/, "", k)
    if (!(k in n)) year[k] = y
    n[k]++
    total++
  }
  END {
    for (k in n) peryear[year[k]] += n[k]
    for (k in n) {
      c = substr(tolower(k), 1, 160); sub(/ +$/, "", c)
      # shares rounded to two decimals, halves upward, in integers
      py = int((n[k] * 20000 + peryear[year[k]]) / (2 * peryear[year[k]]))
      pa = int((n[k] * 20000 + total) / (2 * total))
      printf "%d\t%s\t%s\t%d\t%d.%02d\t%d\t%d.%02d\n", n[k], k, c, n[k], int(py / 100), py % 100, year[k], int(pa / 100), pa % 100
    }
  }' | sort -t "$(printf '\t')" -k1,1nr -k2,2 | cut -f3-
