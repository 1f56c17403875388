#!/usr/bin/env bash
# Peer of crtool rpys: records per reference year, with mawk. The pipeline
# below is kept exactly as it is timed; its lines are "year,count", by year.
# usage: rpys_mawk.sh CR.DBF > result.txt
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/dbf_layout.sh"
T=$1
dbf_layout "$T"
hl=$DBF_HEADER rl=$DBF_RECLEN n=$DBF_COUNT RPYOFF=${DBF_OFF[RPY]} RPYLEN=${DBF_LEN[RPY]}
tail -c +$((hl+1)) "$T" | head -c $((n*rl)) | fold -b -w $rl | mawk -v o=$RPYOFF -v w=$RPYLEN '{y=substr($0,o,w)+0; if (y>0) c[y]++} END {for (y in c) print y "," c[y]}' | sort -n
