#!/usr/bin/env bash
# Benchmarks `crtool import` against an awk script that does the same reading
# (bench/peers/import_awk.sh under mawk): 25,000 citing records of 40 cited
# references in four Web of Science plain-text exports that overlap, so 6,000
# records are duplicates and 1,000,000 references are written. Each tool runs
# as a whole process, RUNS times, interleaved. Prints median wall time, peak
# resident memory and the median of the per-run ratios crtool / awk, then
# checks that the rows of cr.dbf are the awk script's rows.
#
# usage: bench/import.sh BUILD_DIR
#   BENCH_RUNS   runs per tool (default 3)
#   BENCH_WORK   scratch folder (default BUILD_DIR/bench)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
work=$work/import
require "$crtool" "$gen" /usr/bin/time /usr/bin/mawk
. "$here/peers/dbf_layout.sh"

# first citing record and count of each export: overlaps of 2,000 records
ranges=("0 8000" "6000 8000" "12000 8000" "18000 7000")
mkdir -p "$work"
files=()
for i in "${!ranges[@]}"; do
  read -r first count <<< "${ranges[$i]}"
  f=$work/savedrecs$i.txt
  files+=("$f")
  [ -f "$f" ] && continue
  echo "bench: generating $f" >&2
  "$gen" --wos-export --first-citing "$first" --citing "$count" --refs-per-record 40 --distinct 500000 \
    --zipf 0.9 --first-year 1900 --years 125 --seed 21 --out "$f"
done

: > "$work/crtool.times"; : > "$work/awk.times"
for ((i = 1; i <= runs; i++)); do
  echo "bench: import run $i/$runs" >&2
  rm -f "$work/cr.dbf"
  timed "$work/crtool" . sh -c "'$crtool' import -o '$work/cr.dbf' $(printf "'%s' " "${files[@]}") 2> '$work/crtool.err'"
  timed "$work/awk" . sh -c "'$here/peers/import_awk.sh' $(printf "'%s' " "${files[@]}") > '$work/awk.txt'"
done

# cr.dbf as the awk script's lines: CR and UT without their padding, years without blanks
dbf_layout "$work/cr.dbf"
dbf_lines "$work/cr.dbf" | mawk -v co="${DBF_OFF[CR]}" -v cw="${DBF_LEN[CR]}" -v ro="${DBF_OFF[RPY]}" \
    -v uo="${DBF_OFF[UT]}" -v uw="${DBF_LEN[UT]}" -v po="${DBF_OFF[PY]}" '
  function num(s) { gsub(/ /, "", s); return s }
  function text(s) { sub(/ +$/, "", s); return s }
  { print text(substr($0, co, cw)) "\t" num(substr($0, ro, 4)) "\t" text(substr($0, uo, uw)) "\t" num(substr($0, po, 4)) }
' > "$work/crtool.txt"
if cmp -s "$work/crtool.txt" "$work/awk.txt"; then agree="crtool = awk"; status=0
else agree="DIFFERS ($(diff "$work/crtool.txt" "$work/awk.txt" | grep -c '^[<>]') lines)"; status=1; fi

echo
printf '%-8s %-7s %9s %9s %11s %8s\n' case tool "median s" "peak MiB" "crtool/awk" rows
rows=$(wc -l < "$work/crtool.txt")
for tool in crtool awk; do
  t=$(field_median "$work/$tool.times" 1)
  m=$(field_median "$work/$tool.times" 2)
  ratio=-
  [ "$tool" = awk ] && ratio=$(printf '%.2f' "$(ratio_median "$work/crtool.times" "$work/awk.times")")
  printf '%-8s %-7s %9.2f %9d %11s %8d\n' import "$tool" "$t" "$((m / 1024))" "$ratio" "$rows"
done
echo "import results: $agree; runs (s, KiB): crtool $(tr '\n' ' ' < "$work/crtool.times")| awk $(tr '\n' ' ' < "$work/awk.times")"
exit $status
