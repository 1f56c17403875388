#!/usr/bin/env bash
# Benchmarks rankfreq against three peers that do the same ranking from the same
# cr.dbf: the short fold | mawk | sort pipeline a user would write, a heavier
# coreutils/gawk pipeline, and sqlite3. Each tool runs as a whole process
# (including whatever it needs to read the DBF), RUNS times per case, the tools
# interleaved so each run of rankfreq is measured side by side with a run of each
# peer. Prints one table: median wall time, peak resident memory, and the median
# of the per-run time ratios rankfreq / peer.
#
# usage: bench/run.sh BUILD_DIR [--record]
#   BENCH_RUNS   runs per case and tool (default 3)
#   BENCH_CASES  cases to run (default: main scale250k scale4m years40 years400;
#                also scale10m, 10,000,000 references, never run by default: one
#                run of rankfreq and mawk, with the peak disk use of each tool's
#                work folder and TMPDIR)
#   BENCH_WORK   scratch folder (default BUILD_DIR/bench)
# Result checks: the peers' results must agree with rankfreq.dbf line for line
# (mawk's shares, rounded by printf, may differ by 0.01), and the files rankfreq
# writes (header date bytes blanked) must match the checksums recorded in
# bench/expected/ (--record writes them anew from this run).
set -euo pipefail
usage="BUILD_DIR [--record]"
. "$(dirname "$0")/lib.sh"
record=${2:-}
cases=${BENCH_CASES:-"main scale250k scale4m years40 years400"}
require "$bin" "$gen" "$build/tools/disk_peak" /usr/bin/time /usr/bin/sqlite3 /usr/bin/gawk /usr/bin/mawk
. "$here/peers/dbf_layout.sh"

# case -> records, first year, number of years, seed
declare -A caseShape=(
  [smoke]="20000 1900 125 10"       # quick check of the script itself (not run by default)
  [main]="1000000 1900 125 11"
  [scale250k]="250000 1900 125 12"
  [scale4m]="4000000 1900 125 13"
  [years40]="1000000 1985 40 14"
  [years400]="1000000 1625 400 15"
  [scale10m]="10000000 1900 125 16"  # only when named in BENCH_CASES; one run, rankfreq and mawk
)
declare -A peer_script=([mawk]=rank_mawk.sh [gawk]=rank_awk.sh [sqlite3]=rank_sqlite.sh)

# rankfreq's files with the date bytes of the DBF headers blanked, as one checksum line each
checksums() {
  local dir=$1 f
  for f in rankfreq.dbf temp.dbf cr.ntx irpy.ntx temp.ntx; do
    if [ -f "$dir/$f" ]; then
      case $f in
        *.dbf) { head -c 1 "$dir/$f"; printf '\0\0\0'; tail -c +5 "$dir/$f"; } ;;
        *) cat "$dir/$f" ;;
      esac | sha256sum | sed "s|-|$f|"
    else
      echo "missing $f"
    fi
  done
}

# rankfreq.dbf in the peers' text form
dump_result() {
  dbf_layout "$1"
  dbf_lines "$1" | awk -v co="${DBF_OFF[CR]}" -v cw="${DBF_LEN[CR]}" \
      -v no="${DBF_OFF[N_CR]}" -v nw="${DBF_LEN[N_CR]}" -v yo="${DBF_OFF[PERC_YR]}" \
      -v yw="${DBF_LEN[PERC_YR]}" -v ro="${DBF_OFF[RPY]}" -v rw="${DBF_LEN[RPY]}" \
      -v ao="${DBF_OFF[PERC_ALL]}" -v aw="${DBF_LEN[PERC_ALL]}" '
    function num(s) { gsub(/ /, "", s); return s }
    { c = substr($0, co, cw); sub(/ +$/, "", c)
      printf "%s\t%s\t%s\t%s\t%s\n", c, num(substr($0, no, nw)), num(substr($0, yo, yw)),
             num(substr($0, ro, rw)), num(substr($0, ao, aw)) }'
}

# mawk's lines (n, full lower-case text, shares by printf, year) in dump_result's
# form: text cut to the result's 160 characters, columns in the same order.
mawk_as_result() {
  awk -F '\t' -v OFS='\t' '{ c = substr($2, 1, 160); sub(/ +$/, "", c); print c, $1, $3, $4, $5 }' "$1"
}

# agree_within A B: same lines in the same order, except that the two shares may
# differ by 0.01 (printf rounds the binary quotient, rankfreq halves upward in
# decimal), so equal counts may sort differently only among equal texts.
agree_within() {
  [ "$(wc -l < "$1")" -eq "$(wc -l < "$2")" ] || return 1
  paste "$1" "$2" | awk -F '\t' '
    function off(a, b) { d = a - b; return (d < 0 ? -d : d) > 0.0100001 }
    $1 != $6 || $2 != $7 || $4 != $9 || off($3, $8) || off($5, $10) { bad++ }
    END { exit bad > 0 }'
}

mkdir -p "$work" "$here/expected"
report=$work/report.txt
: > "$report"
status=0
for c in $cases; do
  read -r records first years seed <<< "${caseShape[$c]}"
  last=$((first + years - 1))
  input=$work/$c.dbf
  generated_table "$input" "" "$records" "$first" "$years" "$seed"
  before=$(cksum < "$input")
  dir=$work/$c
  tools="rankfreq mawk gawk sqlite3" case_runs=$runs watch=
  [ "$c" = scale10m ] && tools="rankfreq mawk" case_runs=1 watch=1
  peers=${tools#rankfreq }
  rm -rf "$dir"
  for tool in $tools; do
    mkdir -p "$dir/$tool" "$dir/$tool.tmp"
    : > "$dir/$tool.times"
  done
  ln -s "$input" "$dir/rankfreq/cr.dbf"
  keys=$(printf '%04d%04d' "$first" "$last")
  for ((i = 1; i <= case_runs; i++)); do
    echo "bench: $c run $i/$case_runs" >&2
    for tool in $tools; do
      # each tool's temporary files go to a folder of its own, watched in scale10m
      export TMPDIR=$dir/$tool.tmp
      # the peak disk use of the tool's folders, sampled by a process of its own
      [ -n "$watch" ] && { "$build/tools/disk_peak" "$dir/$tool.disk" "$dir/$tool" "$TMPDIR" & watcher=$!; }
      case $tool in
        rankfreq) timed_rankfreq "$dir" "$keys" ;;
        *) timed "$dir/$tool" "$dir/$tool" sh -c \
             "'$here/peers/${peer_script[$tool]}' '$input' $first $last > result.txt 2> '$dir/$tool.err'" ;;
      esac
      [ -n "$watch" ] && { kill "$watcher" 2> /dev/null || true; wait "$watcher" 2> /dev/null || true; }
    done
  done
  unset TMPDIR

  # results: each peer must agree, the input must be untouched, the files must match the record
  dump_result "$dir/rankfreq/rankfreq.dbf" > "$dir/rankfreq.txt"
  agree="rankfreq = ${peers// / = }"
  for peer in $peers; do
    if [ "$peer" = mawk ]; then
      mawk_as_result "$dir/mawk/result.txt" > "$dir/mawk.txt"
      agree_within "$dir/rankfreq.txt" "$dir/mawk.txt" && continue
      agree="DIFFERS from mawk ($(diff "$dir/rankfreq.txt" "$dir/mawk.txt" | grep -c '^[<>]') lines differ beyond 0.01)"
    elif cmp -s "$dir/rankfreq.txt" "$dir/$peer/result.txt"; then
      continue
    else
      agree="DIFFERS from $peer ($(diff "$dir/rankfreq.txt" "$dir/$peer/result.txt" | grep -c '^[<>]') lines)"
    fi
    status=1
  done
  [ "$before" = "$(cksum < "$input")" ] || { agree="$agree; INPUT CHANGED"; status=1; }
  checksums "$dir/rankfreq" > "$dir/files.sha256"
  if [ "$record" = "--record" ]; then
    cp "$dir/files.sha256" "$here/expected/$c.sha256"; files="recorded"
  elif [ -f "$here/expected/$c.sha256" ]; then
    if cmp -s "$dir/files.sha256" "$here/expected/$c.sha256"; then files="as recorded"
    else files="CHANGED"; status=1; fi
  else
    files="no record"
  fi

  rows=$(wc -l < "$dir/rankfreq.txt")
  for tool in $tools; do
    t=$(field_median "$dir/$tool.times" 1)
    m=$(field_median "$dir/$tool.times" 2)
    ratio="-"
    [ "$tool" = rankfreq ] || ratio=$(printf '%.2f' "$(ratio_median "$dir/rankfreq.times" "$dir/$tool.times")")
    printf '%s %s %s %s %s %s\n' "$c" "$tool" "$t" "$((m / 1024))" "$ratio" "$rows" >> "$report"
  done
  printf '%s results: %s; files: %s\n' "$c" "$agree" "$files" >> "$work/checks.txt.new"
  if [ -n "$watch" ]; then
    for tool in $tools; do
      read -r dk tk < "$dir/$tool.disk"
      printf '%s %s peak disk: work folder %d MiB, TMPDIR %d MiB\n' "$c" "$tool" $((dk / 1024)) $((tk / 1024)) \
        >> "$work/checks.txt.new"
    done
  fi
done

echo
printf '%-10s %-9s %9s %9s %14s %8s\n' case tool "median s" "peak MiB" "rankfreq/peer" rows
awk '{ printf "%-10s %-9s %9.2f %9d %14s %8d\n", $1, $2, $3, $4, $5, $6 }' "$report"
echo
# a case missing from this run is taken from the times its last run left behind
time_of() {
  local t
  t=$(awk -v c="$1" '$1 == c && $2 == "rankfreq" { print $3 }' "$report")
  [ -z "$t" ] && [ -s "$work/$1/rankfreq.times" ] && t=$(field_median "$work/$1/rankfreq.times" 1)
  echo "$t"
}
if [ -n "$(time_of scale4m)" ] && [ -n "$(time_of main)" ]; then
  printf 'rankfreq time 4,000,000 / 1,000,000: %.2f\n' "$(awk -v a="$(time_of scale4m)" -v b="$(time_of main)" 'BEGIN { print a / b }')"
fi
if [ -n "$(time_of scale10m)" ] && [ -n "$(time_of main)" ]; then
  printf 'rankfreq time 10,000,000 / 1,000,000: %.2f\n' "$(awk -v a="$(time_of scale10m)" -v b="$(time_of main)" 'BEGIN { print a / b }')"
fi
if [ -n "$(time_of years400)" ] && [ -n "$(time_of years40)" ]; then
  printf 'rankfreq time 400 years / 40 years:   %.2f\n' "$(awk -v a="$(time_of years400)" -v b="$(time_of years40)" 'BEGIN { print a / b }')"
fi
cat "$work/checks.txt.new"; rm -f "$work/checks.txt.new"
[ "${BENCH_IMPORT:-1}" = 0 ] || "$here/import.sh" "$build" || status=1  # crtool import vs awk (BENCH_IMPORT=0 skips)
[ "${BENCH_REPORT:-1}" = 0 ] || "$here/report.sh" "$build" || status=1  # crtool report vs the commands it shows (BENCH_REPORT=0 skips)
[ "${BENCH_MERGE:-1}" = 0 ] || "$here/merge.sh" "$build" || status=1  # crtool merge vs import (BENCH_MERGE=0 skips)
[ "${BENCH_ANALYSIS:-1}" = 0 ] || "$here/analysis.sh" "$build" || status=1  # crtool rpys, indicators (BENCH_ANALYSIS=0 skips)
[ "${BENCH_OPEN:-1}" = 0 ] || "$here/open_sources.sh" "$build" || status=1  # crtool import of OpenAlex works vs gzip -dc (BENCH_OPEN=0 skips)
exit $status
